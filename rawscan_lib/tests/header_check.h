/* The check of every public header of the raw-scan library that both
   builds' header checks share (builds/<build>/tests/header_check.c): the
   headers compiled as strict C11 and linked against the build they belong
   to, so that the names must have C linkage and the layouts must be those
   of that build. */
#ifndef RAWSCAN_HEADER_CHECK_H
#define RAWSCAN_HEADER_CHECK_H

#include "rawscan.h"
#include "rawscan_build.h"
#include "rawscan_cfgset.h"
#include "rawscan_export.h"
#include "rawscan_io.h"
#include "rawscan_ray.h"
#include "rawscan_sweep.h"

#include <stddef.h>

/* 0 when the headers serve a program: set_build_fields fills the fields of
   the build's own (scale_bytes: the size of its rmoment_scale). */
static int check_headers(size_t scale_bytes, void (*set_build_fields)(rmoment_scale*)) {
    rmoment_scale scale;
    rmoment_range_mask mask = {0.0, 250.0, 4};
    rmoment_scale back;
    rayconf* conf;
    cfgset* set = cfgset_new(4);
    int ok;
    if (set == NULL || cfgset_add_int(set, "a", 7) == NULL || cfgset_get_int(set, "a") != 7) return 1;
    cfgset_delete(set);
    if (sizeof scale != scale_bytes) return 2;
    scale.bin_format = BITS_8;
    scale.max_code = 255;
    scale.min_code = 2;
    scale.gain = 0.5;
    scale.offset = -32.0;
    scale.threshold_code = 1;
    scale.nodata_code = 0;
    scale.cyclic = 0;
    set_build_fields(&scale);
    conf = rayconf_new(32, 1, 1000.0, 5.6e9, 13.3, 149.9, 1e-6, 70.0, 0.0, 0.01);
    if (conf == NULL || rayconf_add_moment(conf, 4, &mask, &scale) != 0) return 3;
    rmoment_get_scale(rayconf_get_moment(conf, 0), &back);
    ok = back.gain == 0.5 && back.nodata_code == 0;
    rayconf_unref(conf);
    if (!ok) return 4;
    {
        int16_t words[I16_RECORD_WORDS];
        const int16_t ray[5] = {0, 0, 0, 0, 5};
        int16_t back[5];
        raw_prod_bhdr bhdr = {0, 1, 0, 0, {0, 0}};
        i16stream* s = i16stream_new_bufrecord(words, I16_RECORD_WORDS, 2);
        i16stream_set_bhdr(s, &bhdr);
        if (i16stream_pack(s, ray, 5) != 5 || i16stream_finish_record(s) <= 0) return 5;
        i16stream_delete(s);
        s = i16stream_new_bufrecord(words, I16_RECORD_WORDS, 2);
        ok = i16stream_unpack(s, back, 5) == 5 && back[4] == 5 && words[6] == 4;
        i16stream_delete(s);
    }
    return ok ? 0 : 6;
}

#endif /* RAWSCAN_HEADER_CHECK_H */
