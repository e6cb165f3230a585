// The task preparation of a classifier instance.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstdint>

#include "polclass_engine.h"

namespace zarn::polclass::detail {

int assign_result(std::uint8_t bRegister, std::uint8_t usGroup, std::uint16_t uiTemplate,
                  std::uint16_t uiSecond, std::uint16_t uiType_a, std::uint16_t uiCategory,
                  std::uint16_t uiSlot, float fThreshold, std::uint16_t uiNrInputs,
                  const std::uint16_t* inputs, const pelv_links& links, pelv_store& store);
int prepare_combined(pelv_links& links);
int prepare_quality(pelv_links& links);
// links.pStore is set and cConfState is 'W'.
int prepare_classifier(const fuzzy_method_setup& b, const pelv_links& links, pelv_task* const* tasks,
                       pelv_task_function* functions);
int prepare_run_tasks(pelv_links& links);

} // namespace zarn::polclass::detail
