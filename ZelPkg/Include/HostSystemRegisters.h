// The emulated machine's system-register hook: on the host build, the
// instruction that reads a system register (MRS) becomes a call of
// HostSystemRegisterRead with the register's MRS encoding, answered by the
// machine's model of that register. zelhost exports the hook beside the
// HostMmio* hooks; only the host sources of the register readers use it.
#pragma once

#include <Base.h>

extern "C" {
UINT64 HostSystemRegisterRead(UINT32 Encoding);
}

// op0, op1, CRn, CRm and op2 as the MRS instruction packs them (bits 20:5
// of the instruction, shifted down).
#define HOST_SYSTEM_REGISTER(Op0, Op1, CRn, CRm, Op2) \
  ((UINT32)(((Op0) << 14) | ((Op1) << 11) | ((CRn) << 7) | ((CRm) << 3) | (Op2)))

// The generic timer's registers.
#define HOST_SYSREG_CNTFRQ_EL0 HOST_SYSTEM_REGISTER(3, 3, 14, 0, 0)
#define HOST_SYSREG_CNTPCT_EL0 HOST_SYSTEM_REGISTER(3, 3, 14, 0, 1)
#define HOST_SYSREG_CNTVCT_EL0 HOST_SYSTEM_REGISTER(3, 3, 14, 0, 2)
#define HOST_SYSREG_CNTKCTL_EL1 HOST_SYSTEM_REGISTER(3, 0, 14, 1, 0)
#define HOST_SYSREG_CNTP_TVAL_EL0 HOST_SYSTEM_REGISTER(3, 3, 14, 2, 0)
#define HOST_SYSREG_CNTP_CTL_EL0 HOST_SYSTEM_REGISTER(3, 3, 14, 2, 1)
#define HOST_SYSREG_CNTP_CVAL_EL0 HOST_SYSTEM_REGISTER(3, 3, 14, 2, 2)
#define HOST_SYSREG_CNTV_TVAL_EL0 HOST_SYSTEM_REGISTER(3, 3, 14, 3, 0)
#define HOST_SYSREG_CNTV_CTL_EL0 HOST_SYSTEM_REGISTER(3, 3, 14, 3, 1)
#define HOST_SYSREG_CNTV_CVAL_EL0 HOST_SYSTEM_REGISTER(3, 3, 14, 3, 2)
#define HOST_SYSREG_CNTVOFF_EL2 HOST_SYSTEM_REGISTER(3, 4, 14, 0, 3)
