// The objects of the scan model behind the opaque C types: positions, ray
// configurations with their moments, rays, sweep configurations, sweeps and
// scans, with the few operations the sources share among themselves.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <sys/time.h>
#include <vector>

#include "model/chain.hpp"
#include "rawscan.h"

namespace zarn::rawscan::detail {

constexpr int kMomentIndexSize = 33; // raw types 0 to 32; 1 to 31 are entered
constexpr int kSweepTypePpi = 1;
constexpr int kSweepTypeRhi = 2;
constexpr int kSweepTypeManual = 3;

struct TextDeleter {
    void operator()(char* p) const noexcept { delete[] p; }
};
using Text = std::unique_ptr<char[], TextDeleter>;
Text copy_text(const char* text); // nullptr for nullptr; throws std::bad_alloc

// A moment's value buffer, raw storage of 1, 2, 4 or 8 bytes a value.
struct BufferDeleter {
    void operator()(void* p) const noexcept { ::operator delete(p); }
};
using ValueBuffer = std::unique_ptr<void, BufferDeleter>;

// Bytes a value of the format takes; 0 for formats without a buffer.
constexpr std::size_t value_size(int format) noexcept {
    switch (format) {
    case BITS_8:
        return 1;
    case BITS_16:
        return 2;
    case BITS_FLOAT:
        return 4;
    case BITS_DOUBLE:
        return 8;
    default:
        return 0;
    }
}

// The value buffers of a ray, one per moment (nullptr for a format
// without one). A buffer is the ray's own allocation, or lies in memory of
// the store the ray was made in, as the table itself may.
class MomentBuffers {
public:
    struct Item {
        void* values;
        bool owned; // the ray's own allocation
    };

    MomentBuffers() = default;
    ~MomentBuffers() { release(); }
    MomentBuffers(const MomentBuffers&) = delete;
    MomentBuffers& operator=(const MomentBuffers&) = delete;

    std::size_t size() const noexcept { return size_; }
    void* operator[](std::size_t i) const noexcept { return items_[i].values; }
    // Room for n buffers in a table of the ray's own. Throws std::bad_alloc.
    void reserve(std::size_t n);
    // Appends a buffer into room reserved before; an owned one is released
    // with the ray.
    void push_back(void* values, bool owned) noexcept { items_[size_++] = Item{values, owned}; }
    // Starts on an empty table at items with room for n, memory of a store.
    void use_table(Item* items, std::size_t n) noexcept;

private:
    void release() noexcept;

    Item* items_ = nullptr;
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = 0;
    bool own_table_ = false;
};

// The store of rays made together (a sweep's rays read from a file): the
// rays themselves, their buffer tables and the memory their values lie in,
// released with the last of its rays.
struct RayStore {
    // Memory held, and how it is let go.
    struct Held {
        void* memory;
        void (*release)(void*) noexcept;
    };
    std::size_t refs = 1;     // one per ray, and the maker's
    void* rays = nullptr;     // the rays and their tables (operator new)
    std::vector<Held> memory; // released with the store
    RayStore() = default;
    ~RayStore();
    RayStore(const RayStore&) = delete;
    RayStore& operator=(const RayStore&) = delete;
};

} // namespace zarn::rawscan::detail

struct rposition {
    int ref = 1;
    int kind = 0; // 0 fixed, 1 moving
    rposition_orientation orientation{};
    rposition_fixed fixed{};
    std::vector<rposition_nav> nav;
};

struct rmoment {
    int type = RD_ANY;
    zarn::rawscan::detail::Text name;
    zarn::rawscan::detail::Text units;
    rmoment_range_mask mask{};
    rmoment_scale scale{};
};

struct rayconf {
    int ref = 1;
    zarn::rawscan::detail::Link<rayconf> node;
    double prf = 0, rf_freq = 0, nyquist_vel = 0, unamb_range = 0, pulse_width = 0;
    int pulses_per_ray = 0;
    double radar_const = 0, calib_const = 0, gas_atten = 0;
    int tx_polarization = 0;
    int moment_index[zarn::rawscan::detail::kMomentIndexSize];
    std::vector<rmoment> moment;
    cfgset* attributes = nullptr;
    std::uint64_t rayext_size = 0;

    rayconf() noexcept {
        node.owner = this;
        for (int& i : moment_index) i = -1;
    }
    ~rayconf() { cfgset_delete(attributes); }
    rayconf(const rayconf&) = delete;
    rayconf& operator=(const rayconf&) = delete;
};

struct rray {
    int index = -1;
    rray_angle azimuth{};
    rray_angle elevation{};
    timeval time{0, 0};
    rposition* position = nullptr;
    int nav_index = -1;
    zarn::rawscan::detail::MomentBuffers data; // one per moment; nullptr for other formats
    rayconf* config = nullptr;
    std::unique_ptr<unsigned char[]> rayext;
    std::size_t rayext_size = 0;                      // bytes of the copy
    zarn::rawscan::detail::RayStore* store = nullptr; // the ray lies in it; else its own allocation

    rray() = default;
    ~rray() {
        rposition_unref(position);
        if (config != nullptr) rayconf_unref(config);
    }
    rray(const rray&) = delete;
    rray& operator=(const rray&) = delete;
};

struct sweepconf {
    int ref = 1;
    zarn::rawscan::detail::Link<sweepconf> node;
    int type = 0;
    sweep_sector sector{};
    std::vector<rayconf*> rayconfs; // one reference each
    cfgset* attributes = nullptr;

    sweepconf() noexcept { node.owner = this; }
    ~sweepconf() {
        cfgset_delete(attributes);
        for (rayconf* rc : rayconfs) rayconf_unref(rc);
    }
    sweepconf(const sweepconf&) = delete;
    sweepconf& operator=(const sweepconf&) = delete;
};

struct rsweep {
    int schedule_index = 0;
    double fixed_angle = 0.0;
    int earliest = -1;
    timeval time{0, 0};
    timeval start{-1, 0};
    timeval stop{-1, 0};
    zarn::rawscan::detail::Link<rsweep> node;
    rawscan* my_scan = nullptr;
    sweepconf* config = nullptr;
    std::vector<rray*> rays; // owned; nullptr for a missing ray

    rsweep() noexcept { node.owner = this; }
    ~rsweep() {
        for (rray* r : rays) rray_delete(r);
        if (config != nullptr) sweepconf_unref(config);
    }
    rsweep(const rsweep&) = delete;
    rsweep& operator=(const rsweep&) = delete;
};

namespace zarn::rawscan::detail {

// Moves the ray's configuration reference to conf; no checks.
void move_ray_config(rray* ray, rayconf* conf) noexcept;
// Moment i of a ray when the ray holds its values, else nullptr.
inline const rmoment* readable_moment(const rray* ray, int i) noexcept {
    if (i < 0 || static_cast<std::size_t>(i) >= ray->data.size()) return nullptr;
    if (ray->data[static_cast<std::size_t>(i)] == nullptr) return nullptr;
    return &ray->config->moment[static_cast<std::size_t>(i)];
}
// The stored codes of moment i of a ray in place, what rray_get_native
// copies out: nullptr where it gives none, else *bins codes (0 for a
// floating moment) of *format.
inline const void* native_codes(const rray* ray, int i, int* format, std::uint64_t* bins) noexcept {
    const rmoment* m = readable_moment(ray, i);
    if (m == nullptr) return nullptr;
    *format = m->scale.bin_format;
    *bins = m->scale.bin_format == BITS_FLOAT ? 0 : m->mask.bins;
    return ray->data[static_cast<std::size_t>(i)];
}
// Values from..to of a moment's buffer get its no-data value (NaN in the
// floating formats).
void fill_nodata(void* data, std::size_t from, std::size_t to, const rmoment& m) noexcept;

// Rays of one configuration made together into one store: one allocation
// for the rays and their tables, and memory of the maker's (malloc'd) for
// their values. The store goes with the last of its rays; the maker's own
// reference goes with the maker.
class RayMaker {
public:
    // Room for `rays` rays of conf. Throws std::bad_alloc.
    RayMaker(rayconf* conf, std::size_t rays);
    ~RayMaker();
    RayMaker(const RayMaker&) = delete;
    RayMaker& operator=(const RayMaker&) = delete;

    // Room to keep n more pieces of memory. Throws std::bad_alloc.
    void reserve_memory(std::size_t n);
    // Memory let go with the store (by release; malloc'd memory by free),
    // into room reserved before.
    void keep(void* memory, void (*release)(void*) noexcept) noexcept {
        store_->memory.push_back(RayStore::Held{memory, release});
    }
    void keep(void* memory) noexcept {
        keep(memory, [](void* p) noexcept { std::free(p); });
    }
    // The next ray, as rray_new(conf, &az, &el, &t, NULL, -1) makes it but
    // for its buffers: buffer(ray, k) of each moment k is set, to values
    // in the store's memory, before the ray is used. nullptr when the room
    // is used up.
    rray* make(const rray_angle& az, const rray_angle& el, const timeval& t) noexcept;
    static void set_buffer(rray* ray, void* values) noexcept { ray->data.push_back(values, false); }

private:
    RayStore* store_ = nullptr;
    rayconf* conf_;
    std::size_t room_;
    std::size_t made_ = 0;
};

// True when both describe the same moments (count, types, formats, bins),
// so that a ray's buffers fit either.
bool same_moments(const rayconf* a, const rayconf* b) noexcept;
// An unchained copy with reference 1: parameters, moments, attributes and
// extended-header size. Throws std::bad_alloc.
rayconf* clone_rayconf(const rayconf* rc);
// A new configuration of any type with reference 1 and a copy of the sector
// (NULL: start and step NaN, count 0); nullptr when memory runs out.
sweepconf* new_sweepconf(int type, const sweep_sector* sector) noexcept;
// An unchained copy with reference 1 of type, sector and attributes whose
// slots hold the given ray configurations (one new reference each). Throws
// std::bad_alloc.
sweepconf* clone_sweepconf(const sweepconf* sc, const std::vector<rayconf*>& rayconfs);
// Moves the sweep from its configuration onto sc, and each ray from its
// configuration onto map(ray's configuration) where that is not nullptr; no
// checks of equality.
template <class Map>
void move_sweep(rsweep* sweep, sweepconf* sc, Map&& map) noexcept {
    for (rray* ray : sweep->rays) {
        if (ray == nullptr) continue;
        if (rayconf* to = map(ray->config); to != nullptr && to != ray->config) move_ray_config(ray, to);
    }
    if (sc != sweep->config) {
        sweepconf_ref(sc);
        sweepconf* old = sweep->config;
        sweep->config = sc;
        sweepconf_unref(old);
    }
}

} // namespace zarn::rawscan::detail
