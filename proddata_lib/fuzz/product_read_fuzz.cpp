// Fuzz target of the product file reader: a product file read or refused
// with its documented errors; what was read is written again, and an OBZ
// product's bulletin decoded.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include <boost/lexical_cast.hpp>
#include <boost/property_tree/exceptions.hpp>

#include "obz_bulletin.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        tzk::zarn::Product product(in);
        std::stringstream out;
        product.write(out);
        if (product.getProperties(0)->get<std::string>("product_type", "") == "OBZ") {
            std::unique_ptr<tzk::zarn::obz::Bulletin>(tzk::zarn::obz::createBulletinFromProduct(product));
        }
    } catch (const tzk::zarn::ProductFileError&) {
    } catch (const boost::property_tree::ptree_error&) { // INI and INFO text, keys
    } catch (const std::domain_error&) {                 // bulletin sizes and data
    } catch (const std::out_of_range&) {                 // a report's calendar
    } catch (const boost::bad_lexical_cast&) {           // a report's time
    }
    return 0;
}
