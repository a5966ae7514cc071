broken.efi
probe not-reached
