// A bulletin: the latest observations of many weather stations.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <ostream>
#include <set>

#include "obz_export.h"
#include "obz/station.hpp"

namespace tzk::zarn::obz {

// Built from a bulletin tree, whose "site" children are the stations; of
// sites with one id only the first is kept, with its reports.
struct OBZ_API Bulletin {
    explicit Bulletin(const boost::property_tree::ptree& tree);

    std::set<Station, StationComp> stations;
};

// Writes every station in id order; the stream's indentation word is as
// before afterwards.
OBZ_API std::ostream& operator<<(std::ostream& os, const Bulletin& bulletin);

} // namespace tzk::zarn::obz
