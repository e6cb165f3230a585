/* The pedestal's status packets decoded into the antenna segment, angle and
   ship-motion points from other sources, the framing of the pedestal's
   byte stream and its links, and the network records of the antenna
   daemons with their forked UDP receiver.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef ANTENNA_ANT_PACKET_H
#define ANTENNA_ANT_PACKET_H

#include <stdint.h>

#include "ant_global.h"

ANTENNA_BEGIN_DECLS

/* A packet shorter than its format needs (46 bytes for format 1, 23 for 6,
   7 for 3, 13 for the others) is dropped. */
ANTENNA_API void AntInsertPacket(const uint8_t* packet, uint32_t btime, int format,
                                 int length) ANTENNA_NOEXCEPT;
ANTENNA_API int AntInsertPosition(int az, int el, int az2, int el2, int jump_az, int jump_el,
                                  uint32_t btime) ANTENNA_NOEXCEPT;
ANTENNA_API int AntInsertPosAndVel(int az, int el, int az2, int el2, int jump_az, int jump_el, float vaz,
                                   float vel, uint32_t btime) ANTENNA_NOEXCEPT;
ANTENNA_API int AntInsertRtship(const double point[12], uint32_t btime) ANTENNA_NOEXCEPT;
ANTENNA_API int lAntCanInsertAngles(void) ANTENNA_NOEXCEPT;

ANTENNA_END_DECLS

#endif /* ANTENNA_ANT_PACKET_H */
