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

#endif /* USER_LIB_H */
