// Rays: angles, time, position and one value buffer per moment of the ray's
// configuration, kept in the moment's storage format and converted to and
// from physical values on request. Every buffer starts at the moment's
// no-data code (NaN in the floating formats), so no value is ever
// uninitialised.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "detail/checks.hpp"
#include "model/objects.hpp"
#include "model/value_codes.hpp"

using zarn::rawscan::detail::fill_nodata;
using zarn::rawscan::detail::guarded;
using zarn::rawscan::detail::readable_moment;
using zarn::rawscan::detail::value_size;
using zarn::rawscan::detail::ValueBuffer;

namespace {

// Makes rays singly through rray_new or in bulk through RayMaker, and moves their values in and
// out as doubles or as stored codes. Buffer i of a ray belongs to moment i of its configuration,
// and format and bin count are read from there at each access, so the two must keep the same
// layout. Rays from RayMaker lie in a counted store, which rray_delete recognises by ray->store.
// The readers refuse a moment without a buffer, while the setters first add buffers for moments
// appended to the configuration, then write and fill the rest with no data.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Bytes of bins values of size each; 0 with ok false when that overflows.
std::size_t buffer_bytes(std::uint64_t bins, std::size_t size, bool& ok) noexcept {
    // Dividing the limit keeps the test itself from overflowing: with a 64-bit size_t and 8 bytes
    // a value, up to 2^61 - 1 bins pass. A size of 0 is replaced by 1 to avoid a division by zero.
    ok = bins <= std::numeric_limits<std::size_t>::max() / (size == 0 ? 1 : size);
    return ok ? static_cast<std::size_t>(bins) * size : 0;
}

// A buffer of the moment's bins at no data; empty for formats without one.
// Throws std::bad_alloc.
ValueBuffer make_buffer(const rmoment& m) {
    const std::size_t size = value_size(m.scale.bin_format);
    // The empty result still takes a slot in the ray's table, which keeps the indexes of buffers
    // and moments in step.
    if (size == 0) return nullptr;
    bool ok = false;
    const std::size_t bytes = buffer_bytes(m.mask.bins, size, ok);
    if (!ok) throw std::bad_alloc();
    ValueBuffer buffer(::operator new(bytes));
    fill_nodata(buffer.get(), 0, static_cast<std::size_t>(m.mask.bins), m);
    return buffer;
}

// Type and format must be settled before buffers are made, because the format fixes a buffer's
// size and its fill, and the ray keeps no format of its own.
void check_moments(const rayconf* conf) noexcept {
    for (const rmoment& m : conf->moment) {
        RAWSCAN_ASSERT_TEXT(m.type != RD_ANY, "ray->config->moment[i].type != RD_ANY");
        RAWSCAN_ASSERT_TEXT(m.scale.bin_format != BITS_UNKNOWN,
                            "ray->config->moment[i].scale.bin_format != BITS_UNKNOWN");
    }
}

// Makes buffers for moments added to the configuration after the ray was
// made; false when memory runs out (the ray keeps what it had).
bool catch_up_buffers(rray* ray) noexcept {
    const std::size_t n = ray->config->moment.size();
    // Only moments appended at the end are caught up with; the buffers already there are taken to
    // match their moments.
    if (ray->data.size() >= n) return true;
    check_moments(ray->config);
    return guarded(false, [&] {
        std::vector<ValueBuffer> added;
        added.reserve(n - ray->data.size());
        for (std::size_t i = ray->data.size(); i < n; ++i)
            added.push_back(make_buffer(ray->config->moment[i]));
        // All new buffers exist before the table grows, and the table has grown before any buffer
        // is handed over. A throw up to this point leaves the new buffers to the vector, which
        // frees them, and push_back below can't fail.
        ray->data.reserve(n);
        for (ValueBuffer& b : added) ray->data.push_back(b.release(), true);
        return true;
    });
}

// Grows the caller's record to hold bytes; false (record unchanged) when
// memory runs out.
bool reserve(radar_ray_data* out, std::size_t bytes) noexcept {
    // The capacity counts bytes and is not reduced, so a record used again for many rays is
    // reallocated only when one needs more room than before.
    if (out->capacity >= bytes) return true;
    // realloc needs out->data to be null or memory from malloc, so a new record must start with
    // null data and capacity 0. When it fails the old block stays valid, which is why the result
    // goes to p first.
    void* p = std::realloc(out->data, bytes);
    if (p == nullptr) return false;
    out->data = p;
    out->capacity = bytes;
    return true;
}

rray_angle no_angle() noexcept {
    return rray_angle{kNaN, kNaN, kNaN};
}

} // namespace

namespace zarn::rawscan::detail {

// Values from..to of the buffer get the moment's no-data value.
void fill_nodata(void* data, std::size_t from, std::size_t to, const rmoment& m) noexcept {
    // from and to count values, not bytes, and to is excluded. Equal bounds write nothing, which
    // is the case when a setter was given all bins.
    switch (m.scale.bin_format) {
    case BITS_8: {
        auto* p = static_cast<std::uint8_t*>(data);
        std::fill(p + from, p + to, static_cast<std::uint8_t>(m.scale.nodata_code));
        break;
    }
    case BITS_16: {
        auto* p = static_cast<std::uint16_t*>(data);
        std::fill(p + from, p + to, m.scale.nodata_code);
        break;
    }
    case BITS_FLOAT: {
        auto* p = static_cast<float*>(data);
        std::fill(p + from, p + to, std::numeric_limits<float>::quiet_NaN());
        break;
    }
    case BITS_DOUBLE: {
        auto* p = static_cast<double*>(data);
        std::fill(p + from, p + to, kNaN);
        break;
    }
    default:
        break;
    }
}

void MomentBuffers::reserve(std::size_t n) {
    // A table lying in a store is replaced even when it has room for n; only a table of the ray's
    // own is kept.
    if (n <= capacity_ && own_table_) return;
    if (n > UINT32_MAX) throw std::bad_alloc();
    auto* items = static_cast<Item*>(::operator new(std::max<std::size_t>(n, 1) * sizeof(Item)));
    // Copying the raw bytes moves the buffer pointers together with their owned flags, so
    // ownership passes to the new table. The test avoids a memcpy from the null table of a new
    // ray.
    if (size_ != 0) std::memcpy(items, items_, size_ * sizeof(Item));
    // A table inside a store is part of the store's single block and must not be freed by itself.
    if (own_table_) ::operator delete(items_);
    items_ = items;
    capacity_ = static_cast<std::uint32_t>(std::max<std::size_t>(n, 1));
    own_table_ = true;
}

// Replaces the table without freeing anything, so it may be called only while the ray has no
// buffers and no table of its own, as make does right after construction.
void MomentBuffers::use_table(Item* items, std::size_t n) noexcept {
    items_ = items;
    size_ = 0;
    capacity_ = static_cast<std::uint32_t>(n);
    own_table_ = false;
}

void MomentBuffers::release() noexcept {
    // Buffers entered by RayMaker::set_buffer are not owned and are skipped here, as the store
    // frees their memory. A ray of a store can also have owned buffers, added later by
    // catch_up_buffers.
    for (std::uint32_t i = 0; i < size_; ++i)
        if (items_[i].owned) ::operator delete(items_[i].values);
    if (own_table_) ::operator delete(items_);
}

// The rays are freed as raw memory and no ray destructor runs here. That holds because each ray
// has a reference, which rray_delete gives up only after destroying the ray.
RayStore::~RayStore() {
    ::operator delete(rays);
    for (const Held& h : memory) h.release(h.memory);
}

namespace {

// The count is a plain integer, so rays of one store must not be deleted from several threads at
// once without a lock around it.
void release_store(RayStore* store) noexcept {
    if (--store->refs == 0) delete store;
}

} // namespace

// conf is kept without a reference of the maker's own, so the caller must keep it alive until the
// last call of make. Each ray made takes its own reference.
RayMaker::RayMaker(rayconf* conf, std::size_t rays) : conf_(conf), room_(rays) {
    RAWSCAN_ASSERT(conf != NULL && !conf->moment.empty());
    check_moments(conf);
    const std::size_t moments = conf->moment.size();
    // Bounds the block to half of the size range by division, so the multiplication below can't
    // wrap round to a small allocation.
    if (rays > (SIZE_MAX / 2) / (sizeof(rray) + moments * sizeof(MomentBuffers::Item)))
        throw std::bad_alloc();
    // Held by a unique_ptr until the block is allocated, so the store is freed if operator new
    // throws.
    auto store = std::make_unique<RayStore>();
    store->rays = ::operator new(std::max<std::size_t>(rays, 1) *
                                 (sizeof(rray) + moments * sizeof(MomentBuffers::Item)));
    store_ = store.release();
}

RayMaker::~RayMaker() {
    release_store(store_);
}

void RayMaker::reserve_memory(std::size_t n) {
    store_->memory.reserve(store_->memory.size() + n);
}

rray* RayMaker::make(const rray_angle& az, const rray_angle& el, const timeval& t) noexcept {
    if (made_ == room_) return nullptr;
    // Read anew for each ray, so the configuration must still have as many moments as when the
    // block was sized; with more, the tables would run past its end.
    const std::size_t moments = conf_->moment.size();
    auto* base = static_cast<unsigned char*>(store_->rays);
    auto* ray = new (base + made_ * sizeof(rray)) rray;
    // The block holds the room for all rays first and then one table per ray. With room for 3 rays
    // of 2 moments, the tables begin after the third ray, and the table of ray 1 begins at item 2.
    auto* table = reinterpret_cast<MomentBuffers::Item*>(base + room_ * sizeof(rray)) + made_ * moments;
    ++made_;
    ray->data.use_table(table, moments);
    ray->config = rayconf_ref(conf_);
    ray->azimuth = az;
    ray->elevation = el;
    ray->time = t;
    ray->store = store_;
    // Keeps the store alive for this ray after the maker has gone; rray_delete gives the reference
    // back.
    ++store_->refs;
    return ray;
}

void move_ray_config(rray* ray, rayconf* conf) noexcept {
    // The new reference is taken before the old one is dropped, so the configuration survives when
    // both are the same.
    rayconf_ref(conf);
    rayconf* old = ray->config;
    ray->config = conf;
    rayconf_unref(old);
}

} // namespace zarn::rawscan::detail

extern "C" {

rray* rray_new(rayconf* conf, const rray_angle* azimuth, const rray_angle* elevation, const struct timeval* t,
               rposition* pos, int nav_index) noexcept {
    if (conf == nullptr || conf->moment.empty()) return nullptr;
    check_moments(conf);
    return guarded(static_cast<rray*>(nullptr), [&] {
        auto ray = std::make_unique<rray>();
        // push_back doesn't grow the table, so room for all moments must be made first.
        ray->data.reserve(conf->moment.size());
        for (const rmoment& m : conf->moment) ray->data.push_back(make_buffer(m).release(), true);
        // Set only after the buffers. If one of them can't be made, the ray is destroyed with a
        // null config, which its destructor allows for, and no reference has to be given back.
        ray->config = rayconf_ref(conf);
        ray->azimuth = azimuth != nullptr ? *azimuth : no_angle();
        ray->elevation = elevation != nullptr ? *elevation : no_angle();
        if (t != nullptr) ray->time = *t;
        // Without a position the nav_index argument is ignored and the ray keeps -1.
        if (pos != nullptr) {
            ray->position = rposition_ref(pos);
            ray->nav_index = nav_index;
        }
        return ray.release();
    });
}

// The copy is an allocation of its own even when src lies in a store, and it shares configuration
// and position by new references. The index and the extended header are not carried over: the copy
// starts with index -1 and no header.
rray* rray_new_copy(const rray* src) noexcept {
    if (src == nullptr) return nullptr;
    rray* copy =
        rray_new(src->config, &src->azimuth, &src->elevation, &src->time, src->position, src->nav_index);
    if (copy == nullptr) return nullptr;
    // src may have fewer buffers than the configuration now has moments, while the copy has one
    // for each. The surplus buffers of the copy keep their no-data fill.
    for (std::size_t i = 0; i < src->data.size(); ++i) {
        if (src->data[i] == nullptr) continue;
        const rmoment& m = src->config->moment[i];
        std::memcpy(copy->data[i], src->data[i],
                    static_cast<std::size_t>(m.mask.bins) * value_size(m.scale.bin_format));
    }
    return copy;
}

void rray_delete(rray* ray) noexcept {
    if (ray == nullptr || ray->store == nullptr) {
        delete ray;
        return;
    }
    // Fetched before the destructor runs, as the ray's members can't be read afterwards. The store
    // goes last because the ray itself lies in its memory.
    zarn::rawscan::detail::RayStore* store = ray->store;
    ray->~rray();
    zarn::rawscan::detail::release_store(store);
}

int rray_get_index(const rray* ray) noexcept {
    RAWSCAN_ASSERT(ray != NULL);
    return ray->index;
}

int rray_set_index(rray* ray, int index) noexcept {
    RAWSCAN_ASSERT(ray != NULL);
    ray->index = index;
    return index;
}

// Returned without a new reference, so a caller that keeps the configuration longer than the ray
// holds it must take one.
rayconf* rray_get_config(const rray* ray) noexcept {
    RAWSCAN_ASSERT(ray != NULL);
    return ray->config;
}

rayconf* rray_swap_config(rray* ray, rayconf* new_conf, rayconf* old_conf) noexcept {
    RAWSCAN_ASSERT(ray != NULL);
    RAWSCAN_ASSERT_TEXT(new_conf != NULL, "new != NULL");
    RAWSCAN_ASSERT_TEXT(old_conf != NULL, "old != NULL");
    RAWSCAN_ASSERT_TEXT(old_conf != new_conf, "old != new");
    // old_conf states which configuration the caller expects. A ray that has another one is left
    // alone and nullptr is returned, so a caller can offer the same swap to many rays.
    if (ray->config != old_conf) return nullptr;
    // The ray keeps its buffers, so they must fit the new configuration.
    RAWSCAN_ASSERT_TEXT(zarn::rawscan::detail::same_moments(new_conf, old_conf), "same_moments(new, old)");
    zarn::rawscan::detail::move_ray_config(ray, new_conf);
    return new_conf;
}

rray_angle rray_get_azimuth(const rray* ray) noexcept {
    RAWSCAN_ASSERT(ray != NULL);
    return ray->azimuth;
}

rray_angle rray_get_elevation(const rray* ray) noexcept {
    RAWSCAN_ASSERT(ray != NULL);
    return ray->elevation;
}

struct timeval* rray_get_time(const rray* ray, struct timeval* out) noexcept {
    RAWSCAN_ASSERT(ray != NULL && out != NULL);
    *out = ray->time;
    return out;
}

int rray_set_time(rray* ray, const struct timeval* t) noexcept {
    RAWSCAN_ASSERT(ray != NULL && t != NULL);
    ray->time = *t;
    return 0;
}

rposition* rray_get_position(const rray* ray) noexcept {
    RAWSCAN_ASSERT(ray != NULL);
    return ray->position;
}

int rray_set_position(rray* ray, rposition* pos, int nav_index) noexcept {
    RAWSCAN_ASSERT(ray != NULL);
    // The new reference first: pos may be the ray's own position.
    if (pos != nullptr) rposition_ref(pos);
    rposition_unref(ray->position);
    ray->position = pos;
    ray->nav_index = pos != nullptr ? nav_index : -1;
    return 0;
}

int rray_add_rayext(rray* ray, const void* header) noexcept {
    RAWSCAN_ASSERT(ray != NULL);
    const std::size_t size = static_cast<std::size_t>(ray->config->rayext_size);
    // The first header is kept: a later call returns 0 without copying. With a declared size of 0
    // there is nothing to store, and header may then be null.
    if (size == 0 || ray->rayext != nullptr) return 0;
    RAWSCAN_ASSERT(header != NULL);
    return guarded(1, [&] {
        ray->rayext.reset(new unsigned char[size]);
        std::memcpy(ray->rayext.get(), header, size);
        ray->rayext_size = size;
        return 0;
    });
}

void* rray_get_rayext(const rray* ray, void* dst) noexcept {
    RAWSCAN_ASSERT(ray != NULL);
    const std::size_t size = static_cast<std::size_t>(ray->config->rayext_size);
    if (size == 0 || dst == nullptr || ray->rayext == nullptr) return nullptr;
    // A configuration swapped in later may declare another size; never read
    // past the copy.
    std::memcpy(dst, ray->rayext.get(), size < ray->rayext_size ? size : ray->rayext_size);
    return dst;
}

radar_ray_data* rray_get_dat(const rray* ray, int i, radar_ray_data* out) noexcept {
    RAWSCAN_ASSERT(ray != NULL && out != NULL);
    const rmoment* m = readable_moment(ray, i);
    if (m == nullptr) return nullptr;
    const auto bins = static_cast<std::size_t>(m->mask.bins);
    if (!reserve(out, bins * sizeof(double))) return nullptr; // bins * 8 fit: the ray holds them
    out->type = BITS_DOUBLE;
    out->bins = m->mask.bins;
    const void* src = ray->data[static_cast<std::size_t>(i)];
    auto* dst = static_cast<double*>(out->data);
    switch (m->scale.bin_format) {
    case BITS_8:
        zarn::rawscan::detail::codes_to_values(static_cast<const std::uint8_t*>(src), dst, bins, m->scale);
        break;
    case BITS_16:
        zarn::rawscan::detail::codes_to_values(static_cast<const std::uint16_t*>(src), dst, bins, m->scale);
        break;
    case BITS_FLOAT: {
        const auto* f = static_cast<const float*>(src);
        for (std::size_t b = 0; b < bins; ++b) dst[b] = f[b];
        break;
    }
    // Meant for BITS_DOUBLE, where the stored values already have the output form.
    default:
        std::memcpy(dst, src, bins * sizeof(double));
        break;
    }
    return out;
}

int rray_set_dat(rray* ray, int i, const radar_ray_data* in) noexcept {
    RAWSCAN_ASSERT(ray != NULL && in != NULL);
    if (i < 0 || static_cast<std::size_t>(i) >= ray->config->moment.size()) return 1;
    // Must come before dst is read, since it may append the very buffer wanted here and replace
    // the table.
    if (!catch_up_buffers(ray)) return 1;
    const rmoment& m = ray->config->moment[static_cast<std::size_t>(i)];
    void* dst = ray->data[static_cast<std::size_t>(i)];
    RAWSCAN_ASSERT_TEXT(dst != NULL, "bin_type >= BITS_8 && bin_type <= BITS_DOUBLE");
    const auto bins = static_cast<std::size_t>(m.mask.bins);
    // Values past the moment's bins have no place and are not stored.
    const std::size_t n = in->bins < m.mask.bins ? static_cast<std::size_t>(in->bins) : bins;
    RAWSCAN_ASSERT(in->data != NULL || n == 0);
    const auto* src = static_cast<const double*>(in->data);
    switch (m.scale.bin_format) {
    case BITS_8:
        zarn::rawscan::detail::values_to_codes(src, static_cast<std::uint8_t*>(dst), n, m.scale);
        break;
    case BITS_16:
        zarn::rawscan::detail::values_to_codes(src, static_cast<std::uint16_t*>(dst), n, m.scale);
        break;
    case BITS_FLOAT: {
        auto* f = static_cast<float*>(dst);
        for (std::size_t b = 0; b < n; ++b) f[b] = static_cast<float>(src[b]);
        break;
    }
    default:
        if (n > 0) std::memcpy(dst, src, n * sizeof(double));
        break;
    }
    // Clears what an earlier, longer write left behind. With 1000 bins and 800 values given, 800
    // to 999 become no data; with all bins given nothing is filled.
    fill_nodata(dst, n, bins, m);
    return 0;
}

// The values come out unscaled in the moment's own format, so the caller must read out->data by
// out->type, whereas rray_get_dat always gives doubles.
radar_ray_data* rray_get_native(const rray* ray, int i, radar_ray_data* out) noexcept {
    RAWSCAN_ASSERT(ray != NULL && out != NULL);
    const rmoment* m = readable_moment(ray, i);
    if (m == nullptr) return nullptr;
    const std::size_t size = value_size(m->scale.bin_format);
    const auto bins = static_cast<std::size_t>(m->mask.bins);
    if (!reserve(out, bins * size)) return nullptr;
    out->type = m->scale.bin_format;
    if (m->scale.bin_format == BITS_FLOAT) {
        out->bins = 0; // 32-bit floating moments have no native form
        return out;
    }
    out->bins = m->mask.bins;
    if (bins > 0) std::memcpy(out->data, ray->data[static_cast<std::size_t>(i)], bins * size);
    return out;
}

int rray_set_from_native(rray* ray, int i, const radar_ray_data* in) noexcept {
    RAWSCAN_ASSERT(ray != NULL && in != NULL);
    if (i < 0 || static_cast<std::size_t>(i) >= ray->config->moment.size()) return 1;
    if (!catch_up_buffers(ray)) return 1;
    const rmoment& m = ray->config->moment[static_cast<std::size_t>(i)];
    const int bin_type = m.scale.bin_format;
    // -1 sets a format that can't be written this way, BITS_FLOAT among them, apart from the 1 for
    // a moment out of range or exhausted memory.
    if (bin_type != BITS_8 && bin_type != BITS_16 && bin_type != BITS_DOUBLE) return -1;
    // The codes are copied as bytes, with the size taken from the moment's format, so input of
    // another type would be misread.
    RAWSCAN_ASSERT_TEXT(bin_type == in->type, "bin_type == dray->type");
    void* dst = ray->data[static_cast<std::size_t>(i)];
    const std::size_t size = value_size(bin_type);
    const auto bins = static_cast<std::size_t>(m.mask.bins);
    // Values past the moment's bins have no place and are not stored.
    const std::size_t n = in->bins < m.mask.bins ? static_cast<std::size_t>(in->bins) : bins;
    RAWSCAN_ASSERT(in->data != NULL || n == 0);
    if (n > 0) std::memcpy(dst, in->data, n * size);
    fill_nodata(dst, n, bins, m);
    return 0;
}

} // extern "C"
