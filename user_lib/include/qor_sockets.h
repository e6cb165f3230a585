/* Socket links and packet framing: client links over TCP or UNIX-domain
   stream sockets that report each change of the peer's condition once,
   forking TCP servers, packets of an eight-digit length and the payload,
   the acknowledgement check of replies, and UDP writers and readers.
   Results are message codes (message_codes.h); dump flags count their low
   8 bits only.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef USER_LIB_QOR_SOCKETS_H
#define USER_LIB_QOR_SOCKETS_H

#include <netinet/in.h>
#include <stdint.h>
#include <sys/types.h>

#include "message_codes.h"
#include "user_lib_export.h"

USER_LIB_BEGIN_DECLS

/* Link states that the caller keeps per link, starting at 0. */
#define SOCKET_LINK_UP            0 /* connected, or never tried */
#define SOCKET_LINK_NOT_LISTENING 1
#define SOCKET_LINK_UNREACHABLE   2
#define SOCKET_LINK_FAILED        3 /* no such host, no ZARN_KEYS, other failures */

/* The largest payload a reader takes unless ZARN_SOCKET_MAX_PACKET (bytes,
   1 to 99999999) says otherwise; a longer one is refused before anything
   is allocated (USER_LIB_MSG_PACKET_OVERFLOW reported). */
#define SOCKET_MAX_PACKET_DEFAULT 16777216

/* Connects a stream socket: TCP to host:port for AF_INET, otherwise a
   UNIX-domain socket of that family to the file ZARN_KEYS value +
   "zarn_port<port>" (refused, ENAMETOOLONG, when the path does not fit).
   The descriptor, or -1; *state says why, and changes are reported once.
   The NoBlock form also makes the socket non-blocking and delivers SIGIO
   to sigio_handler. */
USER_LIB_API int SocketConnectBlock(int family, const char* host, int port,
                                    uint32_t* state) USER_LIB_NOEXCEPT;
USER_LIB_API int SocketConnectNoBlock(int family, const char* host, int port, void (*sigio_handler)(int),
                                      uint32_t* state) USER_LIB_NOEXCEPT;
/* Ignores SIGIO from now on and closes the descriptor (0: none). */
USER_LIB_API void SocketDisconnect(int fd) USER_LIB_NOEXCEPT;

/* One packet: "%08d" of the length, then the payload, each sent whole
   (short sends resumed; no SIGPIPE when the peer has gone). 1, or the
   errno code with the function's name and "()"; EMSGSIZE for a payload
   above 99999999 bytes. WriteSocketString sends the text and its NUL. */
USER_LIB_API message_code WriteSocketData1(int fd, const void* data, int length, int dump) USER_LIB_NOEXCEPT;
USER_LIB_API message_code WriteSocketString(int fd, const char* text, int dump) USER_LIB_NOEXCEPT;
USER_LIB_API message_code WriteSocketData2(int fd, const void* data1, int length1, const void* data2,
                                           int length2, int dump) USER_LIB_NOEXCEPT;

/* Reads one packet, waiting at most timeout_ms for each piece (0: no
   limit). The payload in a buffer the caller frees with free(), its length
   in *length; NULL on a timeout (*timed_out = 1), a closed link, a bad or
   too long length field, or a failure (reported). *sender is the IPv4
   address (network order) of a datagram's sender, 0 on stream sockets. */
USER_LIB_API void* ReadSocketPacketUdp(int fd, int* length, int dump, uint32_t* sender, int timeout_ms,
                                       uint8_t* timed_out) USER_LIB_NOEXCEPT;
USER_LIB_API void* ReadSocketPacketTcp(int fd, int* length, int dump, int timeout_ms,
                                       uint8_t* timed_out) USER_LIB_NOEXCEPT;

/* 1 for a payload beginning "Ack"; USER_LIB_MSG_MODIFIER_ONLY with the text
   after the first '|' as modifier; USER_LIB_MSG_DEVICE_TIMEOUT "Device
   Timeout" for anything else or none. */
USER_LIB_API message_code CheckSocketAck(const void* payload, int length) USER_LIB_NOEXCEPT;
/* CheckSocketAck of the next packet (USER_LIB_MSG_DEVICE_TIMEOUT when none
   comes). */
USER_LIB_API message_code ReadSocketAck(int fd, int dump, int timeout_ms) USER_LIB_NOEXCEPT;

/* Server callbacks: the accept check returns the link number, or -n to
   refuse a link beyond the n allowed; the child function serves the link
   in a forked child, which then ends with status 0; the parent function
   hears of each child. */
typedef int (*socket_accept_check)(const struct sockaddr_in* peer);
typedef void (*socket_child_fn)(int fd, const struct sockaddr_in* peer, int link);
typedef void (*socket_parent_fn)(pid_t child, int link);

/* Listens on any local address at port and serves forever; returns only
   when the port cannot be had (in use: USER_LIB_MSG_PORT_IN_USE once after
   ten minutes of calls that found it so) or the socket cannot be made. */
USER_LIB_API void SocketListenBlock(int port, socket_accept_check check, socket_child_fn child,
                                    socket_parent_fn parent) USER_LIB_NOEXCEPT;
/* The same with a non-blocking listener that sleeps on the event flag
   (set by SIGIO) between connections, while keep_going returns nonzero. */
USER_LIB_API void SocketListenNoBlock(int port, uint32_t event_flag, int (*keep_going)(void),
                                      socket_accept_check check, socket_child_fn child,
                                      socket_parent_fn parent) USER_LIB_NOEXCEPT;

/* A datagram socket connected to address:port (dotted IPv4); flags bit 0
   multicast on the named interface, bit 1 no broadcast permission. -1 on
   failure. */
USER_LIB_API int OpenUdpWriter(int port, const char* address, const char* interface_name,
                               int flags) USER_LIB_NOEXCEPT;
/* A datagram socket bound to address:port; flags bit 0 joins it as a
   multicast group on the named interface (whose address goes to
   *interface_address), bit 1 no address reuse. -1 on failure. */
USER_LIB_API int OpenUdpReader(int port, const char* address, const char* interface_name,
                               uint32_t* interface_address, int flags) USER_LIB_NOEXCEPT;

/* Reports (USER_LIB_MSG_WHOLE_TEXT) "<name> <length> bytes:" or "<name>
   <length>/<length2> bytes:" (length2 not -1) and the first 50 bytes,
   non-printable as '.'. */
USER_LIB_API void DumpSocketPacket(const char* name, const void* data, int length,
                                   int length2) USER_LIB_NOEXCEPT;

USER_LIB_END_DECLS

#endif /* USER_LIB_QOR_SOCKETS_H */
