// Bulletins of weather-station observations from their tree and from OBZ
// products, whose section 0 holds the bulletin tree as zlib-compressed INFO
// text of "psp.uncompressed_size" bytes.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <boost/property_tree/ptree.hpp>

#include "obz/bulletin.hpp"
#include "proddata_export.h"
#include "zarnproduct.hpp"

namespace tzk::zarn::obz {

// A new bulletin of the tree, owned by the caller. Errors of the bulletin
// construction pass on.
PRODDATA_API Bulletin* createBulletinFromPTree(const boost::property_tree::ptree& tree);

// A new bulletin decoded from section 0 of the product, owned by the caller.
// std::domain_error "Uncompressed size is not specified or 0!" for a
// missing, unreadable or zero size, "Inconsistency! The expected
// uncompressed size is N, but uncompressed into M bytes." for another length
// (also, before anything is allocated, for a size that deflate cannot reach
// from the data's length), "Corrupt compressed
// bulletin data: ..." when zlib refuses the data; the INFO reader's and the
// bulletin's errors pass on.
PRODDATA_API Bulletin* createBulletinFromProduct(const Product& product);

} // namespace tzk::zarn::obz
