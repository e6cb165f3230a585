// The catalogue of facility 0x6b, the errno facility 0x6a and the binding
// of the common text domain. The English texts are the message ids of the
// domain's catalogues (nls/*.po).
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <libintl.h>
#include <string>

#include "message_codes.h"

namespace {

// The domain name is used twice and must be the same in both places: user_lib_nls_init binds it to
// a directory, and user_lib_translate looks texts up under it. With a mismatch the lookup would
// not use the bound directory, and gettext would hand back the English text.
constexpr const char* kTextDomain = "ostrane-wr-common-";

struct CatalogueEntry {
    // The search key: the part of a message code that MESSAGE_NUMBER_MASK keeps, without the
    // facility.
    std::uint16_t number;
    // Serves both as lookup key and as fallback, since gettext returns its key when it has no
    // translation. Changing a text here therefore loses its translations until the msgid in the
    // .po files is changed too. The printf conversions are part of the contract with callers:
    // their order and types must fit the arguments passed.
    const char* text;
};

// Sorted by number; numbers missing here have no text.
constexpr CatalogueEntry kCatalogue[] = {
    {0x01, "Bad semaphore number: 0x%x"},
    {0x02, "Bad event flag number: 0x%x"},
    {0x03, ""},
    {0x04, "UNLEVELIZE called with size %d other than 8, 16, or 32"},
    {0x05, "Could not run with 'operator' UID"},
    {0x0a, "Could not run with 'users' GID"},
    {0x0b, "Could not run with 'root' UID"},
    {0x0c, "getpwnam(): Could not lookup UID for 'operator'"},
    {0x0d, "getgrnam(): Could not lookup GID for 'users'"},
    {0x0e, "qor_setpriority(): Could not set process priority"},
    {0x0f, "qor_closedir() called without previous call to qor_opendir()"},
    {0x14, "Bad Semaphore cluster 0x%x for ZARN_KEYS/%s"},
    {0x15, "Previous error returned by semget for ZARN_KEYS/%s"},
    {0x16, "Semaphore cluster ZARN_KEYS/%s change attempted"},
    {0x17, "Semaphore/Eventflag cluster 0x%x not defined"},
    {0x18, "Could not open daemon STDIO file descriptors"},
    {0x19, "Device allocated to another user"},
    {0x1e, "Device Timeout"},
    {0x1f, "Error, details already signalled"},
    {0x20, "Exit handler called, PID=%d"},
    {0x21, "Problem with file '%s'"},
    {0x22, "A required Pelvane type was not found"},
    {0x23, "DB_PELV is corrupt"},
    {0x28, "Pelvane display merger is invalid"},
    {0x29, "Host name cannot be resolved"},
    {0x2a, "Remote host is unreachable"},
    {0x2b, "Remote host is not listening"},
    {0x2c, "Remote host is reachable"},
    {0x2d, "imapclose/sync: Address was not previously allocated"},
    {0x32, "imapclose/sync: Channel does not match initial allocation"},
    {0x33, "No room to allocate another mapped file"},
    {0x34, "imapclose/sync: Size does not match initial allocation"},
    {0x35, "Internal Error"},
    {0x36, "Duplicate inventory entry attempted"},
    {0x37, "Inventory full"},
    {0x3c, "Bad locking order, locked 0x%x while 0x%x was locked"},
    {0x3d, "Attempt to exceed maximum %d network links"},
    {0x3e, "Unknown command '%s'"},
    {0x3f, "File name missing"},
    {0x40, "Packet missing zero '%s'"},
    {0x41, "Packet overflow '%s'"},
    {0x46, "Port in use for over %u minutes"},
    {0x47, "Invalid network port number %u"},
    {0x48, "Network Server has been stopped on node %s"},
    {0x49, "Network Server has resumed on node %s"},
    {0x4a, "Environment variable '%s' not defined"},
    {0x4b, "Environment variable not defined"},
    {0x4c, "Problem in ftok() on file: '%s'"},
    {0x50, "Device is not a FIFO"},
    {0x51, "Device is not a TTY"},
    {0x52, "Function %s called without locking %s"},
    {0x53, "qor_opendir() called while previous call still open"},
    {0x54, "Process failed to start properly"},
    {0x55, "Attempt to lock a semaphore (0x%x) that is already locked"},
    {0x5a, "Attempt to unlock a semaphore (0x%x) that was not locked"},
    {0x5b, "Schedule routine %s called while alarm set"},
    {0x5c, "Shared memory unexpectedly already existed"},
    {0x5d, "Shared memory unexpectedly did not exist"},
    {0x5e, "Could not qor_free() private memory"},
    {0x5f, "Could not qor_malloc() private memory"},
    {0x64, "Test number: %u"},
    {0x65, "Test string: '%s'"},
    {0x66, "%s"},
    {0x67, "Invalid RAY detected during uncompression (overread)"},
    {0x68, "Invalid RAY detected during uncompression (overwrite)"},
    {0x69, "UNIX Signal: %s"},
    {0x6e, "Special file requires OS mapping"},
    {0x6f, "Special file must be mapped with imap_open_short()"},
    {0x70, "Multiple wait in progress on event flag 0x%x"},
    {0x71, "File has zero length"},
    {0x72, "Ethernet Device Timeout"},
    {0x73, "FIFO Device Timeout"},
    {0x74, "dspwML: B16:%d iW:%d nBins:%d nRays:%d"},
    {0x75, "dsp_write: iBytesRemain:%d iBytesPut:%d"},
};

// Checked at compile time because the binary search in user_lib_translate finds entries reliably
// only in a sorted table. An entry added out of order stops the build instead of making some
// messages vanish.
static_assert(std::is_sorted(std::begin(kCatalogue), std::end(kCatalogue),
                             [](const CatalogueEntry& a, const CatalogueEntry& b) {
                                 // Equal neighbours pass this comparison, and lower_bound would
                                 // then find only the first of them, so give each new entry a
                                 // number of its own.
                                 return a.number < b.number;
                             }));

// Finds the text for a code of this facility, or returns null when the facility is another one or
// the number has no entry. Bits of the code outside the two masks play no part in the lookup. The
// result is a format still to be filled in, not a finished message.
const char* user_lib_translate(std::uint32_t code) {
    if ((code & MESSAGE_FACILITY_MASK) != USER_LIB_FACILITY) return nullptr;
    const auto number = static_cast<std::uint16_t>(code & MESSAGE_NUMBER_MASK);
    // Gives the first entry whose number is not below the one sought, which need not be a match:
    // 0x06 has no entry and lands on 0x0a, while 0x76 lies past the last entry and gives the end.
    // The next line turns both cases into null, testing for the end before it dereferences.
    const auto* it = std::lower_bound(std::begin(kCatalogue), std::end(kCatalogue), number,
                                      [](const CatalogueEntry& e, std::uint16_t n) { return e.number < n; });
    if (it == std::end(kCatalogue) || it->number != number) return nullptr;
    // The empty text would fetch the catalogue header; "%s" has nothing to translate.
    if (number == 0x03 || number == 0x66) return it->text;
    // The category is named explicitly, so the language follows the process's LC_MESSAGES locale.
    // The returned string belongs to gettext or to the table and must not be changed or freed.
    return dcgettext(kTextDomain, it->text, LC_MESSAGES);
}

// Takes the number of the code directly as an errno value, so number 2 gives the system's text for
// ENOENT. These texts come from the C library and not from the domain above.
const char* errno_translate(std::uint32_t code) {
    if ((code & MESSAGE_FACILITY_MASK) != ERRNO_FACILITY) return nullptr;
    // strerror may reuse its buffer, so a caller that needs the text beyond a later strerror call
    // has to copy it.
    return std::strerror(static_cast<int>(code & MESSAGE_NUMBER_MASK));
}

} // namespace

// Binds the text domain first, then registers both translators. Registration does not depend on
// the binding, so messages still have their English texts when ZARN_ROOT is unset or the directory
// holds no catalogues.
extern "C" int user_lib_nls_init(void) noexcept {
    if (const char* root = std::getenv("ZARN_ROOT")) {
        // Building the path can throw, and an exception leaving this noexcept function would end
        // the process.
        try {
            const std::string dir = std::string(root) + "/bin/nls/";
            // A ZARN_ROOT of /opt/zarn gives /opt/zarn/bin/nls/, below which gettext expects its
            // locale directories. The local string may go out of scope afterwards because
            // bindtextdomain keeps its own copy.
            bindtextdomain(kTextDomain, dir.c_str());
        } catch (...) {
            // Without memory the texts stay untranslated.
        }
    }
    register_message_translator(USER_LIB_FACILITY, user_lib_translate);
    return register_message_translator(ERRNO_FACILITY, errno_translate);
}
