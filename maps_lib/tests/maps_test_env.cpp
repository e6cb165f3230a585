// Test support of the map library; see maps_test_env.hpp.
#include "maps_test_env.hpp"

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "message_codes.h"
#include "user_lib.h"

namespace mapstest {

namespace {

zarn::test::Sandbox* g_box = nullptr;
// Empty until SetUp runs, so fresh_dir works inside the sandbox only from then on, not during
// static initialisation.
std::string g_sandbox;

class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        g_box = new zarn::test::Sandbox;
        g_sandbox = g_box->dir() + "/";
        std::filesystem::create_directories(g_sandbox + "overlay");
        std::filesystem::create_directories(g_sandbox + "temp");
        ::setenv("ZARN_OVERLAY", (g_sandbox + "overlay/").c_str(), 1);
        ::setenv("ZARN_TEMP", (g_sandbox + "temp/").c_str(), 1);
        user_lib_nls_init();
        maps_lib_nls_init();
    }
    void TearDown() override {
        delete g_box;
        g_box = nullptr;
    }
};

// Registers before main runs, so SetUp comes before the first test. GoogleTest owns the object and
// deletes it; the pointer exists only to make the call happen.
[[maybe_unused]] const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new Environment);

} // namespace

const std::string& sandbox_dir() {
    return g_sandbox;
}

std::string fresh_dir(const std::string& name) {
    // One counter serves all names, so repeated names still get distinct directories: "ovr-1/",
    // then "edit-2/", then "ovr-3/".
    static int serial = 0;
    const std::string dir = g_sandbox + name + "-" + std::to_string(++serial) + "/";
    std::filesystem::create_directories(dir);
    return dir;
}

Image::Image() {
    inv = static_cast<overlay_inventory*>(std::aligned_alloc(8, OVERLAY_IMAGE_BYTES));
    std::memset(inv, 0, OVERLAY_IMAGE_BYTES);
}

Image::~Image() {
    std::free(inv);
}

Loaded load_path(const std::string& path, overlay_inventory* inv) {
    // Stands in when the caller gives no image and is gone on return. A test that looks up layer
    // names by the loaded indices must pass its own.
    Image own;
    if (inv == nullptr) inv = own.inv;
    Loaded r;
    zarn::test::Messages messages;
    void* heap = nullptr;
    // If a heap came back without a size, -1 would turn into a huge length and the assign would
    // throw instead of passing unnoticed.
    std::int32_t bytes = -1;
    r.code = LoadOverlayFile(path.c_str(), &inv->layers, &r.header, &heap, &bytes, &r.line);
    if (heap != nullptr) r.heap.assign(static_cast<const char*>(heap), static_cast<std::size_t>(bytes));
    std::free(heap);
    r.raised = messages.bare_codes();
    return r;
}

Loaded load_text(const std::string& text, overlay_inventory* inv, const std::string& name) {
    const std::string dir = fresh_dir("ovr");
    zarn::test::write_file(dir + name + ".ovr", text);
    return load_path(dir + name + ".ovr", inv);
}

OverlayDir::OverlayDir(const std::string& name) : dir_(fresh_dir(name)) {
    // Relies on SetUp having set ZARN_OVERLAY, since a string cannot be built from a null getenv
    // result.
    old_ = std::getenv("ZARN_OVERLAY");
    ::setenv("ZARN_OVERLAY", dir_.c_str(), 1);
}

OverlayDir::~OverlayDir() {
    ::setenv("ZARN_OVERLAY", old_.c_str(), 1);
}

void OverlayDir::put(const std::string& name, const std::string& content) const {
    zarn::test::write_file(dir_ + name, content);
}

} // namespace mapstest
