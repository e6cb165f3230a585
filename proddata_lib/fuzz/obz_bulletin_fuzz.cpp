// Fuzz target of the bulletin decoding of OBZ products: the input's first
// line is the declared uncompressed size, the rest section 0's compressed
// data. Decoded into a bulletin or refused with the documented errors.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include <boost/lexical_cast.hpp>
#include <boost/property_tree/exceptions.hpp>

#include "obz_bulletin.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const auto eol = input.find('\n');
    if (eol == std::string::npos) return 0;
    tzk::zarn::Product product;
    auto& props = *product.getProperties(0);
    props.put("product_type", "OBZ");
    props.put("psp.uncompressed_size", input.substr(0, eol));
    product.resizeSection(0, size - eol - 1);
    if (size > eol + 1) std::memcpy(product.getData(0), data + eol + 1, size - eol - 1);
    try {
        std::unique_ptr<tzk::zarn::obz::Bulletin>(tzk::zarn::obz::createBulletinFromProduct(product));
    } catch (const std::domain_error&) {
    } catch (const boost::property_tree::ptree_error&) { // INFO text
    } catch (const std::out_of_range&) {
    } catch (const boost::bad_lexical_cast&) {}
    return 0;
}
