// The devices of the emulated PC as the machine wires them to its ports and
// resets them at a mode set. Each device's file says what its ports mean.
#pragma once

#include "pc/vga.h"

#include <cstdint>

struct Machine;

// pc/vga_dac.cpp
uint8_t DacIn(VgaState& v, uint16_t port);
void DacOut(VgaState& v, uint16_t port, uint8_t value);
void LoadDefaultDac(VgaState& v);

// pc/vga_attr.cpp
void LoadDefaultAttributes(VgaState& v);

// pc/vga_crtc.cpp
uint8_t CrtcIn(VgaState& v, uint16_t port);
void CrtcOut(VgaState& v, uint16_t port, uint8_t value);
void LoadDefaultCrtc(VgaState& v);

// pc/vga_status.cpp
uint8_t StatusIn(Machine& m);
