// PL011 UART registers and bits used here (offsets from the UART base).
#pragma once

#include <Base.h>

inline constexpr UINTN UARTDR = 0x000;     // data
inline constexpr UINTN UARTECR = 0x004;    // receive status / error clear
inline constexpr UINTN UARTFR = 0x018;     // flags
inline constexpr UINTN UARTIBRD = 0x024;   // integer baud divisor
inline constexpr UINTN UARTFBRD = 0x028;   // fractional baud divisor
inline constexpr UINTN UARTLCR_H = 0x02C;  // line control
inline constexpr UINTN UARTCR = 0x030;     // control
inline constexpr UINTN UARTPID2 = 0xFE8;   // peripheral identification 2

inline constexpr UINT32 PL011_UARTFR_TXFF = BIT5;  // transmit FIFO full
inline constexpr UINT32 PL011_UARTFR_TXFE = BIT7;  // transmit FIFO empty

inline constexpr UINT32 PL011_UARTLCR_H_PEN = BIT1;   // parity on
inline constexpr UINT32 PL011_UARTLCR_H_EPS = BIT2;   // even parity
inline constexpr UINT32 PL011_UARTLCR_H_STP2 = BIT3;  // two stop bits
inline constexpr UINT32 PL011_UARTLCR_H_FEN = BIT4;   // FIFOs on
inline constexpr UINT32 PL011_UARTLCR_H_WLEN_5 = 0x00;
inline constexpr UINT32 PL011_UARTLCR_H_WLEN_6 = 0x20;
inline constexpr UINT32 PL011_UARTLCR_H_WLEN_7 = 0x40;
inline constexpr UINT32 PL011_UARTLCR_H_WLEN_8 = 0x60;
inline constexpr UINT32 PL011_UARTLCR_H_SPS = BIT7;  // stick parity

inline constexpr UINT32 PL011_UARTCR_UARTEN = BIT0;
inline constexpr UINT32 PL011_UARTCR_TXE = BIT8;
inline constexpr UINT32 PL011_UARTCR_RXE = BIT9;

// The revision field of peripheral identification 2 (bits 4 to 7).
inline constexpr UINT32 PL011_PID2_REVISION_SHIFT = 4;
inline constexpr UINT32 PL011_PID2_REVISION_MASK = 0xF;
