/* All public headers of the base library vuveded-zarn.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef USER_LIB_H
#define USER_LIB_H

#include "message_codes.h"
#include "qor_files.h"
#include "string_bytes.h"
#include "ymds_time.h"
#include "binary_angles.h"
#include "radar_geometry.h"
#include "numeric_helpers.h"
#include "data_types.h"
#include "data_convert.h"
#include "ray_compression.h"
#include "packed_iq.h"
#include "mapped_files.h"
#include "dsp_params.h"
#include "qor_process.h"
#include "qor_ipc.h"
#include "qor_sockets.h"
#include "tty_devices.h"

#endif /* USER_LIB_H */
