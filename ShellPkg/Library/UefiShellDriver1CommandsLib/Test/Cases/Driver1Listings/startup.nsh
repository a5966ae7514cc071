devices
devices -sfo
devices -sfo | parse DevicesInfo 8
drivers
drivers -sfo
drivers -sfo | parse DriversInfo 8
devtree
devtree -d
devtree 14
devtree 15
dh 14
dh -d 14
dh -d 15
dh -d 16
dh -sfo 14
dh -p DevicePath
dh -p DevicePath -sfo
dh -v 15
openinfo 14
openinfo 16
