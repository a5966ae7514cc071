| probe six
