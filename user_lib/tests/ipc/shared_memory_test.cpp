// IPC keys, named shared memory between processes, and named message
// queues, all under a private ZARN_KEYS and removed at the end.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstring>
#include <memory>
#include <string>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "../support/ipc_support.hpp"
#include "qor_ipc.h"

namespace {

using usertest::Child;
using usertest::Reports;
using usertest::Signal;
using usertest::text_of;

// Checks how names become IPC keys and how processes share memory segments and message queues
// through those keys. Each test takes a name from key_name and passes it to the library, and
// several look behind it with raw shmget, shmctl or msgctl calls on the same key or id. The shared
// memory tests use the map and unmap helpers, and Signal objects order the steps of parent and
// children. The central rule is that a segment is new to its first user and is removed by its
// last, even when processes arrive together or an unattached segment was left behind. Queue tests
// remove their queues themselves.
class IpcKeys : public usertest::IpcTest {};

TEST_F(IpcKeys, KeyPathJoinsValueAndNameWithoutASeparator) {
    const std::string name = key_name("zarn_antenna");
    int32_t key = 0;
    EXPECT_EQ(qor_ftok(name.c_str(), &key), 1u);
    EXPECT_EQ(key, key_of(name));

    struct Case {
        const char* keys;
        std::string name;
        std::string path;
        std::string modifier;
    };
    // A name of 100 characters is cut to 80, both in the path and in the error text.
    const std::string long_name(100, 'n');
    const Case cases[] = {
        {"/keys/", "zarn_antenna", "/keys/zarn_antenna", "qor_ftok(zarn_antenna)"},
        {"/keys", "zarn_antenna", "/keyszarn_antenna", "qor_ftok(zarn_antenna)"},
        {"/keys/", long_name, "/keys/" + long_name.substr(0, 80),
         "qor_ftok(" + long_name.substr(0, 80) + ")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // A fresh scope for each case keeps one ZARN_KEYS value from reaching the next.
        zarn::test::EnvScope env;
        env.set("ZARN_KEYS", c.keys);
        Reports reports;
        const message_code rc = qor_ftok(c.name.c_str(), &key);
        // None of the joined paths exists, so each case fails with ENOENT, and the path used can
        // be read from the report.
        EXPECT_TRUE(is_message_errno(rc, ENOENT));
        EXPECT_NE(text_of(rc).find("<" + c.modifier + ">"), std::string::npos) << text_of(rc);
        ASSERT_EQ(reports.of(0x6b004c).size(), 1u);
        EXPECT_EQ(reports.of(0x6b004c)[0].text, "Problem in ftok() on file: '" + c.path + "'");
    }
    zarn::test::EnvScope env;
    env.unset("ZARN_KEYS");
    Reports reports;
    // A nonzero start value shows that the failing call itself sets the key to 0.
    key = 5;
    EXPECT_EQ(qor_ftok(name.c_str(), &key), 0x6b001fu);
    EXPECT_EQ(key, 0);
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.all()[0].text, "Environment variable 'ZARN_KEYS' not defined");
}

// Gathers what qor_shmem_map hands back; the start values describe no mapping, with -1 as an id
// that no segment has.
struct Mapping {
    void* address = nullptr;
    uint32_t size = 0;
    int32_t id = -1;
    int16_t is_new = 0;
    message_code rc = 0;
    char* bytes() const { return static_cast<char*>(address); }
};

Mapping map(const std::string& name, uint32_t size, bool writable) {
    Mapping m;
    // The access argument is a flag, -1 for writable and 0 for read-only. The result code is kept
    // in rc for the caller to check before using the address.
    m.rc = qor_shmem_map(size, name.c_str(), writable ? -1 : 0, &m.address, &m.size, &m.id, &m.is_new);
    return m;
}

uint8_t unmap(const Mapping& m) {
    // Starting at 9, neither of the expected answers 0 and 1, shows that the call really wrote the
    // result.
    uint8_t removed = 9;
    EXPECT_EQ(qor_shmem_unmap_v(m.address, m.size, m.id, &removed), 1u);
    return removed;
}

class SharedMemory : public usertest::IpcTest {};

TEST_F(SharedMemory, SecondProcessFindsTheFirstOnesSegment) {
    const std::string name = key_name("zarn_antsim");
    const Mapping first = map(name, 20804, true);
    ASSERT_EQ(first.rc, 1u);
    EXPECT_NE(first.is_new, 0);
    // The segment may be larger than requested, so the child below compares its size with the one
    // returned here, not with 20804.
    EXPECT_GE(first.size, 20804u);
    std::strcpy(first.bytes(), "pedestal");

    Signal mapped, release;
    Child other([&] {
        // Asking for 100 bytes of an existing larger segment succeeds and yields the full size.
        const Mapping m = map(name, 100, true);
        if (m.rc != 1u || m.is_new != 0 || m.size != first.size) return false;
        const bool saw = std::strcmp(m.bytes(), "pedestal") == 0;
        std::strcpy(m.bytes(), "from child");
        // Notifying after the write lets the parent read the new text without a race.
        mapped.notify();
        release.wait();
        uint8_t removed = 9;
        return saw && qor_shmem_unmap_v(m.address, m.size, m.id, &removed) == 1u && removed == 0;
    });
    ASSERT_TRUE(mapped.wait());
    EXPECT_STREQ(first.bytes(), "from child");
    EXPECT_EQ(lshmem_inuse(name.c_str(), 0), 1) << "the child holds it";
    release.notify();
    EXPECT_EQ(other.wait(), 0) << "the child's unmap leaves it to us";
    EXPECT_EQ(unmap(first), 1) << "the last one removes it";
    // Without IPC_CREAT shmget can only find a segment, so failure here proves that it is gone.
    EXPECT_LT(::shmget(key_of(name), 0, 0), 0);
}

TEST_F(SharedMemory, ProcessesMappingAtOnceFindItNewExactlyOnce) {
    const std::string name = key_name("zarn_antenna");
    constexpr int kProcesses = 4;
    // These act as three gates: start together, wait until all have mapped, then leave together.
    // Without the middle one an early process could remove the segment and a later one would
    // rightly find it new again.
    Signal go, mapped, leave;
    std::vector<std::unique_ptr<Child>> children;
    for (int i = 0; i < kProcesses; ++i) {
        children.push_back(std::make_unique<Child>([&] {
            go.wait();
            const Mapping m = map(name, 129576, true);
            // Notified before the result is checked, so a failed mapping does not leave the parent
            // waiting.
            mapped.notify();
            leave.wait();
            if (m.rc != 1u) return false;
            // The child leaves through its exit status, which carries two answers where the
            // lambda's bool has room for one.
            uint8_t removed = 0;
            qor_shmem_unmap_v(m.address, m.size, m.id, &removed);
            // status: 0 new, 1 not new; + 2 when this one removed it
            std::_Exit((m.is_new ? 0 : 1) + (removed ? 2 : 0));
            return true;
        }));
    }
    // One notify lets one process through, so each gate is notified once per child.
    for (int i = 0; i < kProcesses; ++i) go.notify();
    for (int i = 0; i < kProcesses; ++i) ASSERT_TRUE(mapped.wait());
    for (int i = 0; i < kProcesses; ++i) leave.notify();
    int news = 0, removals = 0;
    for (auto& c : children) {
        const int status = c->wait();
        ASSERT_LT(status, 4);
        // Bit 0 clear means new. If the creator leaves first and another process last, the
        // statuses are 0, 1, 1 and 3: one new, one removal.
        news += (status & 1) == 0;
        removals += (status & 2) != 0;
    }
    EXPECT_EQ(news, 1);
    EXPECT_EQ(removals, 1);
}

TEST_F(SharedMemory, LeftOverSegmentCountsAsNew) {
    const std::string name = key_name("leftover");
    // Created with a raw call and detached again, the segment looks like one left by a process
    // that ended without removing it.
    const int raw = ::shmget(key_of(name), 64, IPC_CREAT | 0600);
    ASSERT_GE(raw, 0);
    char* p = static_cast<char*>(::shmat(raw, nullptr, 0));
    std::strcpy(p, "stale");
    ::shmdt(p);

    // Nobody is attached, so it counts as new although it already existed.
    const Mapping ro = map(name, 64, false);
    ASSERT_EQ(ro.rc, 1u);
    EXPECT_NE(ro.is_new, 0);
    EXPECT_STREQ(ro.bytes(), "stale") << "read-only: not zeroed";
    EXPECT_EQ(unmap(ro), 1);

    // The unmap above removed the segment, so a second stale one is needed for the writable case.
    const int again = ::shmget(key_of(name), 64, IPC_CREAT | 0600);
    p = static_cast<char*>(::shmat(again, nullptr, 0));
    std::strcpy(p, "stale");
    ::shmdt(p);
    // A umask of 022 would strip the group's write permission from a newly created file, which
    // makes the mode check at the end meaningful.
    const mode_t before = ::umask(022);
    const Mapping rw = map(name, 64, true);
    ASSERT_EQ(rw.rc, 1u);
    EXPECT_NE(rw.is_new, 0);
    // Comparing with an explicit length covers all 64 bytes; a C string comparison would stop at
    // the first zero.
    EXPECT_EQ(std::string(rw.bytes(), 64), std::string(64, '\0'));
    struct shmid_ds ds {};
    ASSERT_EQ(::shmctl(rw.id, IPC_STAT, &ds), 0);
    EXPECT_EQ(unmap(rw), 1);
    // umask returns the mask it replaces, so this one call restores the old value and checks that
    // the library kept 022.
    EXPECT_EQ(::umask(before), 022) << "the umask is left alone";
    struct stat st {};
    ASSERT_EQ(::stat(box_.path("qor_shmem_unmap").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0775u) << "the lock file is the group's all the same";
}

TEST_F(SharedMemory, InUseCheck) {
    const std::string name = key_name("checked");
    {
        Reports reports;
        // A missing segment is an ordinary answer here, so nothing may be reported.
        EXPECT_EQ(lshmem_inuse(name.c_str(), -1), 0) << "no segment";
        EXPECT_TRUE(reports.all().empty());
    }
    // The segment is created but not attached, which leaves its attach count at 0.
    ASSERT_GE(::shmget(key_of(name), 64, IPC_CREAT | 0600), 0);
    EXPECT_EQ(lshmem_inuse(name.c_str(), 0), 0) << "nobody attached";
    EXPECT_LT(::shmget(key_of(name), 0, 0), 0) << "and removed by the check";
}

TEST_F(SharedMemory, FailuresAndCreationMode) {
    const std::string name = key_name("small");
    const Mapping small = map(name, 16, true);
    ASSERT_EQ(small.rc, 1u);
    struct shmid_ds ds {};
    ASSERT_EQ(::shmctl(small.id, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.shm_perm.mode & 0777, 0660u);
    // shmget refuses with EINVAL when the size asked for exceeds that of the existing segment,
    // here 4096 against 16.
    const Mapping big = map(name, 4096, true);
    EXPECT_TRUE(is_message_errno(big.rc, EINVAL));
    EXPECT_NE(text_of(big.rc).find("<shmget small (4096 bytes)>"), std::string::npos) << text_of(big.rc);

    zarn::test::EnvScope env;
    env.unset("ZARN_FLOCKS");
    Reports reports;
    uint8_t removed = 5;
    // The refusal must leave the mapping attached, because the same address is unmapped
    // successfully once the variable is back.
    EXPECT_EQ(qor_shmem_unmap_v(small.address, small.size, small.id, &removed), 0x6b001fu);
    EXPECT_EQ(removed, 0);
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.all()[0].text, "Environment variable 'ZARN_FLOCKS' not defined");
    env.restore();
    EXPECT_EQ(unmap(small), 1);
}

class MessageQueues : public usertest::IpcTest {};

TEST_F(MessageQueues, CreateFindAndMode) {
    const std::string name = key_name("ZARN_AUDIO");
    int32_t id = -1, again = -1, found = -1;
    ASSERT_EQ(msgQueCreate(&id, name.c_str()), 1u);
    // msgQueCreate insists on a new queue, while msgQueCreateFind accepts the existing one and
    // returns its id.
    EXPECT_TRUE(is_message_errno(msgQueCreate(&again, name.c_str()), EEXIST));
    EXPECT_EQ(msgQueCreateFind(&again, name.c_str()), 1u);
    EXPECT_EQ(msgQueFind(&found, name.c_str()), 1u);
    EXPECT_EQ(again, id);
    EXPECT_EQ(found, id);
    struct msqid_ds ds {};
    ASSERT_EQ(::msgctl(id, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.msg_perm.mode & 0777, 0660u);
    EXPECT_EQ(msgQueRemove(id), 1u);
    EXPECT_TRUE(is_message_errno(msgQueFind(&found, name.c_str()), ENOENT));

    zarn::test::EnvScope env;
    // The value is read as octal and replaces the default mode of 0660.
    env.set("ZARN_QUEUE_MODE", "0666");
    ASSERT_EQ(msgQueCreate(&id, name.c_str()), 1u);
    ASSERT_EQ(::msgctl(id, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.msg_perm.mode & 0777, 0666u);
    EXPECT_EQ(msgQueRemove(id), 1u);
}

TEST_F(MessageQueues, LargestTextTravelsBetweenProcesses) {
    const std::string name = key_name("ZARN_AUDIO");
    int32_t id = -1;
    ASSERT_EQ(msgQueCreate(&id, name.c_str()), 1u);
    const std::string longest(MSGQUE_MAX_TEXT, 'w');
    Child sender([&] {
        // Looks the queue up by name, as an unrelated process would, instead of using the parent's
        // id.
        int32_t q = -1;
        // Text beyond MSGQUE_MAX_TEXT is cut and the send still succeeds, so the receiver gets
        // exactly the longest text.
        return msgQueFind(&q, name.c_str()) == 1u && msgQueSend(q, (longest + "cut off").c_str()) == 1u &&
               msgQueSend(q, "say alarm") == 1u;
    });
    // Waiting for the sender first guarantees that both messages are queued when they are counted.
    EXPECT_EQ(sender.wait(), 0);
    int16_t count = 0;
    EXPECT_EQ(msgQueGetData(id, &count), 1u);
    EXPECT_EQ(count, 2);
    char* text = nullptr;
    ASSERT_EQ(msgQueRecv(id, &text), 1u);
    EXPECT_EQ(std::string(text), longest);
    ASSERT_EQ(msgQueRecv(id, &text), 1u);
    EXPECT_STREQ(text, "say alarm");
    EXPECT_EQ(msgQueGetData(id, &count), 1u);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(msgQueRemove(id), 1u);
}

TEST_F(MessageQueues, ForeignMessagesOfOtherSizes) {
    const std::string name = key_name("ZARN_AUDIO");
    int32_t id = -1;
    ASSERT_EQ(msgQueCreate(&id, name.c_str()), 1u);
    // System V messages start with a positive long type, and the size given to msgsnd leaves that
    // field out; size 0 therefore sends a type with no text.
    struct {
        long type;
        char text[600];
    } raw{1, {}};
    ASSERT_EQ(::msgsnd(id, &raw, 0, 0), 0);
    ASSERT_EQ(msgQueSend(id, "x"), 1u);
    char* text = nullptr;
    // The empty message was queued first, yet one receive call returns the text behind it.
    ASSERT_EQ(msgQueRecv(id, &text), 1u);
    EXPECT_STREQ(text, "x") << "an empty message is passed over";

    std::memset(raw.text, 'z', sizeof raw.text);
    // 600 bytes exceed what the receiver accepts, so the kernel answers E2BIG and keeps the
    // message.
    ASSERT_EQ(::msgsnd(id, &raw, sizeof raw.text, 0), 0);
    const message_code rc = msgQueRecv(id, &text);
    EXPECT_TRUE(is_message_errno(rc, E2BIG));
    // The failed receive yields an empty string, so the earlier "x" cannot be mistaken for a new
    // message.
    EXPECT_STREQ(text, "");
    int16_t count = 0;
    EXPECT_EQ(msgQueGetData(id, &count), 1u);
    EXPECT_EQ(count, 1) << "a message too long stays queued";
    EXPECT_EQ(msgQueRemove(id), 1u);
}

} // namespace
