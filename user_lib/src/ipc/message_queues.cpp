// Named System V message queues of one text a message (type 1, the text
// and its NUL). Sender and receiver share one largest message, so that no
// message the library sends can be refused by its receiver and block the
// queue.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/ipc.h>
#include <sys/msg.h>

#include "qor_ipc.h"

namespace {

constexpr std::size_t kMaxBytes = MSGQUE_MAX_TEXT + 1;
constexpr int kDefaultMode = 0660;

struct QueueMessage {
    long type;
    char text[kMaxBytes];
};

char g_received[kMaxBytes + 4];

// ZARN_QUEUE_MODE in octal, for sites whose queue users do not share a group.
int queue_mode() {
    const char* text = std::getenv("ZARN_QUEUE_MODE");
    if (text == nullptr || *text == '\0') return kDefaultMode;
    char* end = nullptr;
    const long mode = std::strtol(text, &end, 8);
    if (*end != '\0' || mode < 0 || mode > 0777) return kDefaultMode;
    return static_cast<int>(mode);
}

// The queue of the name's key: msgget with the first flags, then, when
// that fails and there are second flags, with those.
message_code get(int32_t* id, const char* name, int flags, int second = -1) {
    *id = -1;
    int32_t key = 0;
    const message_code rc = qor_ftok(name, &key);
    if (rc != MESSAGE_SUCCESS) return rc;
    int q = ::msgget(key, flags);
    if (q < 0 && second != -1) q = ::msgget(key, second);
    if (q < 0) return errno_to_message_va(errno, 1, "%s", name);
    *id = q;
    return MESSAGE_SUCCESS;
}

bool bad(const void* a, const void* b) {
    return a == nullptr || b == nullptr;
}

} // namespace

extern "C" message_code msgQueCreate(int32_t* id, const char* name) noexcept {
    if (bad(id, name)) return errno_to_message_va(EINVAL, 1, "%s", "msgQueCreate()");
    return get(id, name, IPC_CREAT | IPC_EXCL | queue_mode());
}

extern "C" message_code msgQueCreateFind(int32_t* id, const char* name) noexcept {
    if (bad(id, name)) return errno_to_message_va(EINVAL, 1, "%s", "msgQueCreateFind()");
    return get(id, name, IPC_CREAT | IPC_EXCL | queue_mode(), 0);
}

extern "C" message_code msgQueFind(int32_t* id, const char* name) noexcept {
    if (bad(id, name)) return errno_to_message_va(EINVAL, 1, "%s", "msgQueFind()");
    return get(id, name, 0);
}

extern "C" message_code msgQueSend(int32_t id, const char* text) noexcept {
    if (text == nullptr) return errno_to_message_va(EINVAL, 1, "%s", "msgQueSend()");
    QueueMessage m{};
    m.type = 1;
    const std::size_t n = ::strnlen(text, MSGQUE_MAX_TEXT);
    std::memcpy(m.text, text, n);
    m.text[n] = '\0';
    while (::msgsnd(id, &m, n + 1, 0) != 0) {
        if (errno != EINTR) return errno_to_message_va(errno, 1, "%s", m.text);
    }
    return MESSAGE_SUCCESS;
}

extern "C" message_code msgQueRecv(int32_t id, char** text) noexcept {
    g_received[0] = '\0';
    if (text != nullptr) *text = g_received;
    QueueMessage m{};
    for (;;) {
        const ssize_t got = ::msgrcv(id, &m, kMaxBytes, 1, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno_to_message_va(errno, 1, "%s", "msgQueRecv()");
        }
        if (got == 0) continue;
        std::memcpy(g_received, m.text, static_cast<std::size_t>(got));
        g_received[got] = '\0';
        return MESSAGE_SUCCESS;
    }
}

extern "C" message_code msgQueRemove(int32_t id) noexcept {
    if (::msgctl(id, IPC_RMID, nullptr) != 0) return errno_to_message_va(errno, 1, "%s", "msgQueRemove()");
    return MESSAGE_SUCCESS;
}

extern "C" message_code msgQueGetData(int32_t id, int16_t* count) noexcept {
    struct msqid_ds ds {};
    if (::msgctl(id, IPC_STAT, &ds) != 0) return errno_to_message_va(errno, 1, "%s", "msgQueGetData()");
    if (count != nullptr) *count = static_cast<int16_t>(ds.msg_qnum);
    return MESSAGE_SUCCESS;
}
