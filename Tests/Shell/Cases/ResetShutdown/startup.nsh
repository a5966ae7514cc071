reset -s "power off"
