// The classifier driver's model over the process's one instance.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>

#include "polclass_engine.h"
#include "detail/images.hpp"
#include "polclassi.h"

namespace zarn::polclassi::detail {

pelv_store& store();
int init_volume(header_image& h, const dsp_data_mask& in, dsp_data_mask& out, std::uint8_t mode);
message_code make_datafile(const header_image& h, void* const* files);
// out: the output ray's header and its bins.
int do_ray(const data_convert& conv, const header_image& h, bool wide, const ray_image* const* rays,
           unsigned char* out);
float obtain_height(const header_image& h, const ray_words& ray, int bin, bool withAntenna);
void free_all();

} // namespace zarn::polclassi::detail
