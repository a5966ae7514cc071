// The client's messages (RFC 2131, section 4.4.1).
#pragma once

#include "Dhcp4Internal.h"

// A new message of Type from this client: ClientAddress in ciaddr, and
// the requested-address and server-identifier options where non-zero,
// followed by the configuration's own options. NULL when out of memory.
EFI_DHCP4_PACKET *Dhcp4NewMessage(DHCP4_SERVICE *Service, UINT8 Type, IP4_ADDR ClientAddress, IP4_ADDR Requested,
                                  IP4_ADDR ServerId);
