// Items of the miscellaneous setup misc_setup, and the container
// zarn_setup of the five system setups.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once
#include <cstddef>

#include "setup_kernel.hpp"
#include "system/device_items.hpp"
#include "system/site_items.hpp"
#include "misc_setup.h"

namespace zarn::config::system {

namespace {

// Describes misc_setup, and the container zarn_setup that holds it beside four other setups, as
// constant tables for the setup kernel. MISC supplies the structure name, so a row gives field,
// lower limit, upper limit and default in that order, as in 1000, 100000000, 100000 for
// ikbytes_ingest. A record then joins a table to its structure, and the container's table takes
// the finished member records. That fixes the order from top to bottom: items, member record,
// container items, container record. The macro is undefined after its table, so it does not reach
// files that include this header.
#define MISC(field, lo, hi, def) ZC_NUM(misc_setup, field, lo, hi, def)

// Each numeric default here lies within its own limits, ends included, and a new row has to keep
// to that, or a record filled with defaults would fail its own range test. The ends do occur:
// inoise_az has default -1 and lower limit -1, iPassiveType has default 3 and upper limit 3. Some
// ranges exclude zero, such as 6 to 3600 for iNetworkSendTimeout, so a record that is merely
// cleared is out of range until its defaults are set. Limits and defaults may be fractions, such
// as 0.000112 for fAttnConstant.
constexpr Item kMiscItems[] = {
    ZC_STR(misc_setup, sVersion, "10.1"),
    MISC(ikbytes_ingest, 1000, 100000000, 100000),
    MISC(ikept_ingest_percent, 0, 90, 25),
    MISC(ikept_product_percent, 0, 90, 25),
    MISC(ifkbytes_product, 1000, 100000000, 500000),
    MISC(itrunc, 0, 100000000, 3000000),
    MISC(ingest_data_mode, 0, 1, 0),
    MISC(iext_header, -1, 2, 0),
    MISC(relspeedup, 0, 50, 10),
    MISC(fzr_const, 1, 1000, 200).changeable(),
    MISC(fzr_exp, 0.1, 10, 1.6).changeable(),
    MISC(iprod_cache_size, 0, 1000000000, 0),
    MISC(lStatusEachTask, 0, 1, 0),
    MISC(lRecordGmt, 0, 1, 0),
    MISC(iant_coast_secs, 0, 3600, 60),
    MISC(iMaxWarnDiff, 0, 86400, 900),
    MISC(iMaxTrackDiff, 0, 86400, 1800),
    MISC(iMaxDefaultDiff, 0, 86400, 900),
    MISC(iNetworkSendTimeout, 6, 3600, 120),
    MISC(imax_send_queue, 0, 50, 10),
    MISC(irad_warm_time, 0, 60, 5),
    MISC(lsay_text_product, 0, 1, 0).changeable(),
    MISC(lsay_mode_change, 0, 1, 0).changeable(),
    MISC(lsay_fatal_errors, 0, 1, 0),
    MISC(lsay_bite_faults, 0, 1, 0).changeable(),
    MISC(faz_ok_vel, 0, 20, 0.5),
    MISC(fel_ok_vel, 0, 20, 0.5),
    MISC(faz_morbid_speed, 0, 20, 0.2),
    MISC(fel_morbid_speed, 0, 20, 0.2),
    MISC(lAllowRapidScan, 0, 1, 0),
    MISC(iRapidScanOverShoot, 0, 18200, 1820),
    MISC(fRapidScanAcc, 1, 60, 15),
    MISC(istatus_product_gen, 0, 86400, 600),
    MISC(istatus_product_timeout, 0, 86400, 660),
    MISC(ifkbytes_product_raw, 1000, 100000000, 500000),
    MISC(ikept_product_raw_percent, 0, 90, 25),
    MISC(lIngestAnglesEdged, 0, 1, 0),
    MISC(lIngestContinuousOutput, 0, 1, 0),
    MISC(lpw_advance_change, 0, 1, 1),
    MISC(lIngestTimeSourceQsm8, 0, 1, 0),
    MISC(lnoise_enabled, 0, 1, 0).changeable(),
    MISC(lnoise_at_pw_change, 0, 1, 0).changeable(),
    MISC(inoise_az, -1, 360, -1).changeable(),
    MISC(inoise_el, -1, 85, 10).changeable(),
    MISC(inoise_time, 0, 30000, 3600).changeable(),
    MISC(iNoiseRetrys, 0, 5, 1).changeable(),
    MISC(iNoiseRetryWait, 0, 5000, 1000).changeable(),
    MISC(irad_off_time, 0, 3600, 300),
    MISC(iMinVerticalGradient, 0, 3000, 700).changeable(),
    MISC(iLowVerticalGradient, 0, 3000, 100).changeable(),
    MISC(fMeltingThickness, 0, 10, 1).changeable(),
    MISC(fMeltingIntensity, 0, 40, 7).changeable(),
    MISC(fWindSpeed, 0, 125, 0).changeable(),
    MISC(fWindDirection, 0, 360, 0).changeable(),
    MISC(icentroid_label, 1, 2, 2),
    MISC(iaz_sweep_wait, 0, 2000, 100),
    MISC(iel_sweep_wait, 0, 2000, 100),
    MISC(istatus_product_quota, 0, 500, 25),
    MISC(iaz_ok_err, 0, 5460, 91),
    MISC(iel_ok_err, 0, 5460, 91),
    MISC(lcon_clockwise, 0, 1, 1).changeable(),
    MISC(isyn_mode, 0, 2, 2),
    MISC(iIngestAngleSource, 1, 3, 1),
    MISC(lWindSpeedValid, 0, 1, 0).changeable(),
    MISC(lauto_time_set, 0, 1, 0),
    // The older name is read first, so that the current line wins.
    ZC_LEGACY(misc_setup, lBeamBlockReingest, "lClutMapReingest", 0, 1),
    MISC(lBeamBlockReingest, 0, 1, 0),
    MISC(ipri_ingest, -20, 20, -8),
    MISC(ipri_ingfio, -20, 20, -8),
    MISC(ipri_product, -20, 20, 8),
    MISC(ipri_reingest, -20, 20, 8),
    MISC(ipri_network, -20, 20, 4),
    MISC(ipri_output, -20, 20, 4),
    MISC(ipri_archive, -20, 20, 4),
    MISC(ipri_server, -20, 20, 0),
    MISC(ipri_watchdog, -20, 20, 0),
    MISC(ldqz_mode_control, 0, 1, 0),
    MISC(iprod_priorities, 0, 100, 50),
    // The second group.
    MISC(lrestart_fatal, 0, 1, 1),
    MISC(luse_partial_ingest, 0, 1, 1),
    MISC(lr2_processing, 0, 1, 1),
    MISC(ircv_beep_time, 0, 21600, 600).changeable(),
    MISC(bEnableWebDisplayOptions, 0, 1, 0),
    MISC(lprod_alt_pol, 0, 1, 0),
    MISC(iIngestActPsv, 0, 2, 0),
    MISC(ipri_input, -20, 20, 4),
    MISC(imax_archive_products, 1000, 10000000, 50000),
    MISC(imax_disk_products, 1000, 200000, 50000),
    MISC(imax_disk_product_cfg_names, 100, 10000, 1000),
    MISC(fcmap_dbzover, 0, 50, 10),
    MISC(icmap_eltol, 0, 16384, 182),
    MISC(lcmap_usevel, 0, 1, 1),
    MISC(lclutter_map_reingest, 0, 1, 0),
    MISC(lAttnReingest, 0, 1, 0),
    MISC(fAttnConstant, 0, 0.01, 0.000112).changeable(),
    MISC(fAttnExponent, 0, 1, 0.62).changeable(),
    MISC(fAttnMaxZ, -32, 96, 50).changeable(),
    MISC(fAttnMaxCorrection, 0, 96, 6).changeable(),
    MISC(fIngSimClutterStrength, 0, 100, 0),
    MISC(ingsim_lat, -16384, 16384, 0),
    MISC(ingsim_lon, -32768, 32767, 0),
    MISC(ingsim_timeoffset, -14400, 14400, 0),
    MISC(ingsim_flags, 0, 255, 0),
    MISC(ingsim_u0, -125, 125, 20),
    MISC(ingsim_v0, -125, 125, -10),
    MISC(ingsim_wamp, 0, 100, 5),
    MISC(ingsim_whgt, 50, 250, 100),
    MISC(ingsim_def, 0, 250, 50),
    MISC(iNetworkWait, 0, 3600, 60),
    MISC(lsocket_mode_control, 0, 1, 0),
    MISC(fvvpunf_maxsep_km, 0, 250, 50),
    MISC(ivvpunf_maxage_sec, 0, 21600, 1800),
    MISC(lvvpunf_reingest, 0, 1, 1),
    MISC(lMeltHeightValid, 0, 1, 1).changeable(),
    MISC(ffallspd_vtz_coef, 0, 10, 0.8).changeable(),
    MISC(ffallspd_vtz_exp, 0, 0.5, 0.06).changeable(),
    MISC(ifallspd_melts, -40, 100, 0).changeable(),
    MISC(lfallspd_reingest, 0, 1, 1),
    MISC(lApplyGradient, 0, 1, 1).changeable(),
    MISC(lIngestResetsDsp, 0, 1, 0),
    MISC(lIngestResetsDqz, 0, 1, 0),
    MISC(iMaxFcastDiff, 0, 86400, 900),
    MISC(iReferenceHeight, 0, 10000, 1000),
    MISC(iRainGageWait, 0, 7200, 300),
    MISC(iWindowAlertStyle, 0, 3, 0),
    MISC(lWindowAlertOnFault, 0, 1, 1),
    MISC(iWindowFaultScheme, 0, 1, 0),
    MISC(lWindowAlertOnStale, 0, 1, 1),
    MISC(iWindowStaleTime, 6, 3600, 600),
    ZC_STR(misc_setup, sPassiveSiteCode, ""),
    MISC(iPassiveType, 0, 3, 3),
    MISC(lPassiveTrigRate, 0, 1, 1),
    MISC(lTargetDetReingest, 0, 1, 0),
    MISC(lStatusModeChange, 0, 1, 1),
    ZC_STR(misc_setup, sStatusSiteCode, ""),
    MISC(lLabelBottomSline, 0, 1, 1),
    MISC(lLabelBottomTdwr, 0, 1, 1),
    MISC(lLabelBottomTrack, 0, 1, 1),
    MISC(lLabelBottomWarn, 0, 1, 1),
    MISC(bLabelBottomCatch, 0, 1, 1),
    MISC(fAzVelocityTolerance, 0, 50, 2),
    MISC(fElVelocityTolerance, 0, 50, 2),
    MISC(iProductBusyTime, 0, 3600, 0).changeable(),
    MISC(lPelvaneReingest, 0, 1, 0),
    MISC(lZcDpAttnReingest, 0, 1, 0),
    MISC(fVcStorm_maxsep_km, 0, 250, 50),
    MISC(iVcStorm_maxage_sec, 0, 21600, 1800),
    MISC(lVcStormRelativeReingest, 0, 1, 0),
};

#undef MISC

} // namespace

// The kernel finds this record by its structure name: kSystemRecords holds its address, and
// load_all and save_all pass "misc_setup" with the file setup_misc.conf. A table that is not
// reachable through that list cannot be looked up, so a new record type needs an entry there as
// well as a definition here.
inline constexpr Record kMiscSetup = ZC_RECORD(misc_setup, kMiscItems);

namespace {

// The rows follow the order of kMembers, which gives the same five members their files. A further
// member needs a row in both tables: this one lets a request for "zarn_setup" reach its fields,
// the other one gets it loaded and saved.
constexpr Item kZarnItems[] = {
    ZC_MEMBER(zarn_setup, misc, kMiscSetup),     ZC_MEMBER(zarn_setup, protect, kProtectSetup),
    ZC_MEMBER(zarn_setup, device, kDeviceSetup), ZC_MEMBER(zarn_setup, Site, kSiteSetup),
    ZC_MEMBER(zarn_setup, Input, kInputSetup),
};

} // namespace

// Lets one call cover the five members: load_all asks setup_limits for "zarn_setup" once to set
// the defaults, and then reads the files under the names of the members. The container has no file
// of its own, so both it and the member records must be listed in kSystemRecords.
inline constexpr Record kZarnSetup = ZC_RECORD(zarn_setup, kZarnItems);

} // namespace zarn::config::system
