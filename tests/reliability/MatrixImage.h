// The image the line-fault tests update with: nearly blank, so that few chunks go on
// the wire. The update it makes (hardware 3, database 2.08 against the HC's 2.07, so
// the database is written), by the commands' counts that faults are aimed at:
//   S1         opening word (select only)        S2-S4   the three entries
//   S5-S10     program erase, E1-E6              S11-S21 program blocks
//   S22-S31    database erase, E7-E19            S32-S51 database blocks
//   S52        closing word
//   P/D 1-3    entries at 0x00, 0x08, 0x18       P/D 4   0x08000
//   P/D 5, 6   0x30000, 0x30080 (one block)      P/D 7   0x5FF80, the program's last
//   P/D 8      0x60000    P/D 9  0x7FF80 (database version)   P/D 10  0xFFF80
//   P/D 11     closing word
// A test in LineFaultMatrixTest.cpp holds the image to this table.
#pragma once
#include <cstdint>
#include <vector>

// The image, made once.
const std::vector<uint8_t>& matrixImage();
