// DspOpen and DspClose, the library's setup and calibration copies and the
// replacement of the calibration.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "config_lib.h"
#include "detail/messages.hpp"
#include "detail/open_state.hpp"
#include "dsp_open.h"
#include "qor_sockets.h"
#include "user_lib_codes.h"

namespace zarn::dsp::detail {
// Opens and closes the one processor context of the process and keeps the library's setup and
// calibration. DspOpen loads the setup file, then takes the calibration from the host over TCP or
// from zcal_load, and fills dsp_c from the setup that results. DspSetZcal replaces the calibration
// and passes it on, to a file or to the host. DspClose clears the context, after which DspOpen
// starts afresh from the file. The getters hand out the live records, not copies.
dsp_manual_setup dspdrv_setup_c = {};
dsp_refl_cal dspdrv_zcal_c = {};
bool device_held_c = false;
} // namespace zarn::dsp::detail

using namespace zarn::dsp::detail;
namespace msg = zarn::dsp::msg;

namespace {

constexpr int kOpen = 1;
constexpr int kOpenForIo = 2;
constexpr int kInterfaceScsi = 2;
constexpr int kInterfaceTcp = 4;
constexpr message_code kSomeVariableNotDefined = USER_LIB_MSG_SOME_VARIABLE_NOT_DEFINED;

// Leaves the context all zero, so it counts as not open and the next DspOpen begins again. The
// descriptor is forgotten here too, so an open socket has to be closed beforehand.
dsp_info* fail_open(dsp_info* info, message_code* status, message_code code) {
    *status = code;
    *info = dsp_info{};
    return nullptr;
}

void close_connection(dsp_info* info) {
    stop_keepalive();
    if (::close(info->iDspFd) != 0) qor_signal(errno_to_message_va(errno, 1, "%s", "DspOpenSocket()"));
}

message_code dsp_save_zcal() {
    // The version is stamped on a copy, so the calibration held by the library keeps its own.
    dsp_refl_cal copy = dspdrv_zcal_c;
    std::memset(copy.sVersion, 0, sizeof copy.sVersion);
    std::memcpy(copy.sVersion, "10.1", 4);
    return lim_saveFile("zcalib.conf", "dsp_refl_cal", &copy, setup_limits);
}

} // namespace

extern "C" dsp_info* DspOpen(message_code* status) noexcept {
    message_code ignored = 0;
    if (status == nullptr) status = &ignored;
    report_keepalive_failure();
    dsp_info* info = &dsp_c;
    // A second open returns the same context and counts nothing, so a single DspClose ends it for
    // all callers.
    if (info->iOpenFlags & kOpen) {
        *status = MESSAGE_SUCCESS;
        return info;
    }
    // Reset first, so that values of an earlier open, perhaps a host's, do not survive where the
    // file names no value.
    dspdrv_setup_c = dsp_manual_setup{};
    const message_code loaded =
        lim_loadFile("setup_dsp.conf", "dsp_manual_setup", &dspdrv_setup_c, setup_limits);
    if (loaded != MESSAGE_SUCCESS) return fail_open(info, status, loaded);
    // A reference and not a copy: after DspOpenSocket the same name reads the host's values.
    const dsp_manual_setup& s = dspdrv_setup_c;
    if (s.ldsp_available == 0) return fail_open(info, status, msg::kNoDsp);
    info->iIoInterface = s.interface;
    if (s.interface < kInterfaceScsi || s.interface > kInterfaceTcp)
        return fail_open(info, status, msg::kUnknownInterface);
    const bool tcp = s.interface == kInterfaceTcp;
    // Without TCP no device is opened here; the calibration alone is loaded.
    const message_code cal = tcp ? DspOpenSocket(info, &dspdrv_zcal_c) : zcal_load(&dspdrv_zcal_c, nullptr);
    if (cal != MESSAGE_SUCCESS) return fail_open(info, status, cal);

    // Over TCP the setup now is the host's.
    info->iDspType = s.itype;
    if (s.itype < DSP_TYPE_QSM6 || s.itype > DSP_TYPE_QSM9) {
        // By now the handshake has left a connected socket with the keepalive running; it must go
        // before fail_open clears the descriptor.
        if (tcp) close_connection(info);
        return fail_open(info, status, msg::kUnknownType);
    }
    info->iPwRadOffWaitMs = s.iPwRadiateOffWait;
    info->iPwWaitMs = s.ipw_wait;
    // The count indexes the four widths; a host's setup is not range-tested.
    info->iPwCount = s.iwidcnt < 0 ? 0 : (s.iwidcnt > 4 ? 4 : s.iwidcnt);
    for (int i = 0; i < 4; ++i) {
        info->iMaskSpacing[i] = s.iRangeMaskSpacing[i];
        info->iPwidths[i] = s.ipwidths[i];
    }
    info->iAqClock = s.iaqclock;
    int cap = 0;
    // Each capability is one bit. With a dual receiver on a type that has it, tube type 1 and the
    // first and third mode names set, the flags are 1 + 4 + 0x10 + 0x40 = 0x55. Phase control is
    // looked at only when the tube type is not 1.
    if (s.itype > DSP_TYPE_QSM6_2 && s.lDualReceiver) cap |= 1;
    if (s.iXmtTubeType == 1) {
        cap |= 4;
    } else if (s.lXmtPhaseControl) {
        cap |= 8;
    }
    if (s.itype > DSP_TYPE_QSM7) {
        for (int i = 0; i < 4; ++i) {
            if (s.sUserPModeNames[i][0] != '\0') cap |= 0x10 << i;
        }
    }
    info->iCapFlags = cap;
    build_avail_mask(s, s.itype, &info->AvailMask);
    // Set last, so a context that is only partly filled is not taken for an open one.
    info->iOpenFlags |= kOpen;
    *status = MESSAGE_SUCCESS;
    return info;
}

extern "C" message_code DspClose(dsp_info* info) noexcept {
    report_keepalive_failure();
    // Closing a null or unopened context is a success, so a repeated close does no harm.
    if (info == nullptr || (info->iOpenFlags & kOpen) == 0) return MESSAGE_SUCCESS;
    message_code result = MESSAGE_SUCCESS;
    const bool tcp = info->iIoInterface == kInterfaceTcp;
    // The context holds a descriptor in just these cases. Otherwise iDspFd may still be 0 from the
    // clearing, and closing it would close standard input.
    if ((info->iOpenFlags & kOpenForIo) || tcp || device_held_c) {
        if (tcp) stop_keepalive();
        if (::close(info->iDspFd) != 0) result = errno_to_message_va(errno, 1, "%s", "dsp_close()");
    }
    // The state is cleared even when close failed; the error is returned but there is nothing left
    // to close again.
    device_held_c = false;
    *info = dsp_info{};
    return result;
}

// The address stays the same for the life of the process, but the contents change with DspOpen,
// and over TCP become mostly the host's.
extern "C" dsp_manual_setup* DspGetSetupPointer(void) noexcept {
    return &dspdrv_setup_c;
}

extern "C" dsp_refl_cal* DspGetZcalPointer(void) noexcept {
    return &dspdrv_zcal_c;
}

// Gives 0 before the first DspOpen, as the setup is still all zero.
extern "C" float fDspDefaultPrf(void) noexcept {
    return static_cast<float>(dspdrv_setup_c.idspprf);
}

extern "C" message_code DspSetZcal(dsp_info* info, const dsp_refl_cal* cal) noexcept {
    report_keepalive_failure();
    if (info == nullptr || (info->iOpenFlags & kOpenForIo) == 0)
        return iMessageMod_va(msg::kInfoOnly, 1, "%s", "DspSetZcal()");
    if (cal == nullptr) return errno_to_message_va(EINVAL, 1, "%s", "DspSetZcal()");
    // The caller may have edited the record from DspGetZcalPointer in place; then there is nothing
    // to copy. The library's copy is replaced before the saving or sending, and stays replaced if
    // that fails.
    if (cal != &dspdrv_zcal_c) dspdrv_zcal_c = *cal;
    if (info->iIoInterface != kInterfaceTcp) return dsp_save_zcal();
    const message_code sent = DspSendZcalSocket(info, "WCAL|", &dspdrv_zcal_c, "dsp_lib", info->iDspFd);
    if (sent != MESSAGE_SUCCESS) return sent;
    // The host must confirm the calibration; sending it without an error is not yet success.
    return ReadSocketAck(info->iDspFd, 0, reply_timeout_ms());
}

extern "C" message_code DspSendZcalSocket(dsp_info* info, const char* prefix, const dsp_refl_cal* cal,
                                          const char* tag, int socket) noexcept {
    (void)info;
    (void)tag; // named the temporary file once; the text is composed in memory now
    if (prefix == nullptr || cal == nullptr)
        return errno_to_message_va(EINVAL, 1, "%s", "DspSendZcalSocket()");
    // Without ZARN_TEMP nothing is sent, as when the text went through a
    // file there.
    if (std::getenv("ZARN_TEMP") == nullptr)
        return iMessageMod_va(kSomeVariableNotDefined, 1, "%s", "ZARN_TEMP");
    char* text = nullptr;
    std::size_t length = 0;
    FILE* out = ::open_memstream(&text, &length);
    if (out == nullptr) return errno_to_message_va(errno, 1, "%s", "DspSendZcalSocket()");
    // The engine only reads the record for a typeout.
    dsp_refl_cal copy = *cal;
    message_code result = setup_limits("dsp_refl_cal", &copy, LIM_TYPEOUT, out);
    // The close completes text and length, so it comes before the sending. Its error counts only
    // if the typeout had none, which keeps the first cause.
    if (std::fclose(out) != 0 && result == MESSAGE_SUCCESS)
        result = errno_to_message_va(errno, 1, "%s", "DspSendZcalSocket()");
    if (result == MESSAGE_SUCCESS) {
        // Prefix and text go out in one call, and length leaves out the closing NUL of the memory
        // stream.
        result = WriteSocketData2(socket, prefix, static_cast<int>(std::strlen(prefix)), text,
                                  static_cast<int>(length), 0);
    }
    std::free(text);
    return result;
}
