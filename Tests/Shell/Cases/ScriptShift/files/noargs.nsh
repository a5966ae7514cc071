shift
probe still
