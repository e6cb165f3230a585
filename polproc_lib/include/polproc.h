/* libpolproc: processing of single dual-polarisation rays.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef POLPROC_H
#define POLPROC_H

#include "conf_par.h"
#include "dp_atten.h"
#include "dp_db_dump.h"
#include "dp_mask.h"
#include "dp_phi_proc.h"
#include "dp_proc.h"
#include "dp_qpe.h"

#endif /* POLPROC_H */
