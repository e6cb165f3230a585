// The start-up of a classifier instance.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include "polclass_engine.h"

namespace zarn::polclass::detail {

// The links into the store, every slot's function from its type code.
void wire(pelv_store& store, pelv_links& links);
// Both records zeroed and wired, then the initial state.
void init(pelv_store& store, pelv_links& links);

} // namespace zarn::polclass::detail
