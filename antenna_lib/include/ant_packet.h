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

/* Fills buf behind *fill with at most max bytes from the setup's link,
   after dropping the *consumed bytes the caller used. A read, poll or send
   failure ends the process with status 1; the segment's FIFOs (fd < 0)
   are waited on without a limit. */
ANTENNA_API void get_more_chars(int fd, uint8_t* buf, int* consumed, int* fill, int max) ANTENNA_NOEXCEPT;
ANTENNA_API int lcheck_packet(const uint8_t* bytes, int count) ANTENNA_NOEXCEPT;
ANTENNA_API int lcheck_packet_sa(const uint8_t* bytes, int count) ANTENNA_NOEXCEPT;
/* The 14-bit time stamp; the packet must hold its format's bytes. */
ANTENNA_API int iParseTimeStamp(const uint8_t* packet, int16_t format) ANTENNA_NOEXCEPT;

/* Network records: "%04d" of the payload length, an 8-byte tag, a 4-byte
   destination, then the payload. */
#define ANT_NET_HEADER   16
#define ANT_NET_DATAGRAM 1472

typedef struct ant_net_rcv {
    char sgroup[40]; /* dotted IPv4 multicast group */
    uint16_t iport;
    uint16_t iflags; /* bit 0 class 'R', bit 1 class 'X' (wins); neither: tag starting with NUL */
    char sinterface[40];
} ant_net_rcv;

/* The payload length when header and payload went in one write, else 0;
   a payload above 9999 bytes is refused (0). */
ANTENNA_API int AntWriteNetwork(int fd, const void* payload, int length, const char* tag,
                                uint32_t destination) ANTENNA_NOEXCEPT;
/* fd -1 writes the segment FIFO toward (or, in the simulator, from) the
   simulated pedestal: all bytes or none (0). */
ANTENNA_API int WriteInt(int fd, const void* data, int length, const char* tag,
                         uint32_t destination) ANTENNA_NOEXCEPT;
ANTENNA_API message_code AntNetRcvProcess(const ant_net_rcv* settings, int out, const volatile uint8_t* stop,
                                          void (*host_callback)(int)) ANTENNA_NOEXCEPT;
/* The read end of the receiver child's pipe and its pid; -1 on failure. */
ANTENNA_API int AntNetRcvOpen(const ant_net_rcv* settings, int* pid) ANTENNA_NOEXCEPT;

ANTENNA_END_DECLS

#endif /* ANTENNA_ANT_PACKET_H */
