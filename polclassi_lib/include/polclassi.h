/* The classifier driver of raw-product ingest: one classifier instance for
   the process, set up once per volume from "pelvane.conf", which writes the
   packed class values of every ray as data type 56.

   The ingest header and the data file images are the stored format, read
   and written at their byte positions: a data file image is a 76-byte
   header (ray count at byte 30, bits per bin at byte 36), the ray count's
   signed 32-bit ray offsets (1-based from the start of the ray area, 0 a
   missing ray) and the ray area. No count of an image is trusted: a
   negative ray count is no rays, a negative offset a missing ray, template
   rays are classified up to bin 8168 (0 beyond), and an input ray with
   fewer bins than the template has no data past its own bins. The host
   gives the output file room for the ray count's offsets and its rays.
   One thread at a time.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef POLCLASSI_H
#define POLCLASSI_H

#include <stdint.h>

#include "data_convert.h"
#include "dsp_lib.h"
#include "polclassi_export.h"

POLCLASSI_BEGIN_DECLS

#define POLCLASSI_HEADER_SIZE 4884 /* ingest_header */
#define POLCLASSI_DATA_HEADER 76   /* ingest_data_header */
#define POLCLASSI_RAY_TYPES   90   /* ray-pointer table, data types 0 to 89 */

/* The ingest header (4884 bytes as stored), a ray header (six signed
   16-bit words: start azimuth, start elevation, end azimuth, end elevation,
   bin count, seconds) and a ray (its header followed directly by its 16-bit
   bins, possibly unaligned) are images, read at their stored byte
   positions; their records are the product library's. */
typedef struct ingest_header ingest_header;
typedef struct ray_header ray_header;
typedef struct data_ray data_ray;

/* Does nothing. */
POLCLASSI_API void PelvInitResources(void) POLCLASSI_NOEXCEPT;
/* Checks the volume's data types, brings the configuration up to date and
   writes the class descriptors, the melting-layer height and the
   configuration name into the header; reserves the outputs in outMask.
   Mode 5 is the melting-layer product, merged into class data already
   present. 1 the classifier runs for this volume, 0 passive. */
POLCLASSI_API int PelvInitVolume(ingest_header* header, const dsp_data_mask* inMask, dsp_data_mask* outMask,
                                 uint8_t mode) POLCLASSI_NOEXCEPT;
/* Does nothing. */
POLCLASSI_API void PvInitSweep(uint16_t sweep) POLCLASSI_NOEXCEPT;
/* Classifies the sweep into files[L] (the last registered output's type)
   from the input files (indexed by data type, 0 to 88). 1 done,
   USER_LIB_MSG_DETAILS_SIGNALLED refused with nothing written: no accepted
   volume, an output file of 8 bits per bin, or no output of type 55 or 56. */
POLCLASSI_API uint32_t PelvMakeDatafile(const ingest_header* header, void* const* files) POLCLASSI_NOEXCEPT;
/* Does nothing. */
POLCLASSI_API void PelvFreeVolumeResources(void) POLCLASSI_NOEXCEPT;
/* Releases a held configuration, closes the debug listings and makes the
   next volume start the instance afresh. */
POLCLASSI_API void PelvFreeAllResources(void) POLCLASSI_NOEXCEPT;
/* One ray, during a sweep: the output ray *out gets the template ray's
   header and one class value per bin. rays[t] is the ray of data type t
   or NULL (all no data). 1 done, 0 refused. */
POLCLASSI_API int PelvDoRay(const data_convert* conv, const ingest_header* header, uint8_t wide,
                            const data_ray* const* rays, data_ray** out) POLCLASSI_NOEXCEPT;
/* Height (km) of the beam centre at a bin (4/3-earth model), above the
   antenna, or above sea level with withAntenna. */
POLCLASSI_API float PVobtainHeight(const ingest_header* header, const ray_header* ray, int bin,
                                   uint8_t withAntenna) POLCLASSI_NOEXCEPT;

POLCLASSI_END_DECLS

#endif /* POLCLASSI_H */
