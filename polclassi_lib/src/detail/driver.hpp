// The classifier driver's model over the process's one instance.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>

#include "polclass_engine.h"
#include "polclassi.h"

namespace zarn::polclassi::detail {

pelv_store& store();
int init_volume(ingest_header& h, const dsp_data_mask& in, dsp_data_mask& out, std::uint8_t mode);
message_code make_datafile(const ingest_header& h, void* const* files);
// out: the output ray's header and its bins.
int do_ray(const data_convert& conv, const ingest_header& h, bool wide, const data_ray* const* rays,
           unsigned char* out);
float obtain_height(const ingest_header& h, const ray_header& ray, int bin, bool withAntenna);
void free_all();

} // namespace zarn::polclassi::detail
