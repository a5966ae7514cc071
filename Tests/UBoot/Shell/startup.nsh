# Runs on U-Boot: the word below is no command, so the shell answers it.
zel-startup-ran
