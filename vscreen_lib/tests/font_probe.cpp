// Runs the first screen creation of a fresh process, then the commands of
// its arguments, printing what the font table holds and every message
// raised, for the tests of the one-time font loading. Before the creation,
// as the first arguments:
//   leave N       takes all private blocks but N
//   limit MiB     limits the address space to what the process has mapped
//                 and MiB more (sanitizers reserve their ranges up front)
//   fonts         each loaded slot's description and glyphs
//   create        another creation, printing its status; later commands
//                 use its screen
//   height N      vscreen_set_font_by_height(N)
//   list          the count of vscreen_get_fontlist
//   remove PATH   deletes a file
//   blocks        how many private blocks qor_malloc can still hand out
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

#include "qor_files.h"
#include "vscreen.h"

namespace {

int print_message(std::uint32_t code, std::uint32_t count, va_list* args) {
    char text[160];
    message_to_text_r(code, text, sizeof text, count & 0xFFFF, args);
    std::printf("message 0x%06x %s\n", code, text);
    return 0;
}

// The address space the process has mapped, in bytes (VmSize).
long long mapped_bytes() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return -1;
    char line[256];
    long long kib = -1;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::sscanf(line, "VmSize: %lld kB", &kib) == 1) break;
    }
    std::fclose(f);
    return kib < 0 ? -1 : kib * 1024;
}

bool limit_address_space(long long mib) {
    const long long mapped = mapped_bytes();
    if (mapped < 0) return false;
    rlimit r{};
    if (::getrlimit(RLIMIT_AS, &r) != 0) return false;
    r.rlim_cur = static_cast<rlim_t>(mapped + mib * 1024 * 1024);
    return ::setrlimit(RLIMIT_AS, &r) == 0;
}

void print_fonts() {
    for (int slot = 0; slot < VSCREEN_FONTS; ++slot) {
        const vscreen_font& f = Fonts_c[slot];
        const vscreen_font_info& i = f.info;
        if (i.box_width == 0) continue;
        // Glyph places are printed as offsets into the heap, which starts
        // with the first glyph the file defined.
        const unsigned char* heap = nullptr;
        for (const vscreen_glyph& g : f.glyphs) {
            if (g.bitmap != nullptr && (heap == nullptr || g.bitmap < heap)) heap = g.bitmap;
        }
        std::printf("font %d box %d %d %d %d point %d row_bytes %d glyph_bytes %d digit %d heap %d\n", slot,
                    i.box_width, i.box_height, i.box_x_offset, i.box_y_offset, i.point_size, i.row_bytes,
                    i.glyph_bytes, i.digit_height, i.heap_size);
        for (int e = 0; e < 256; ++e) {
            const vscreen_glyph& g = f.glyphs[e];
            if (g.bitmap == nullptr) continue;
            std::printf("glyph %d %d advance %d bbx %d %d %d %d row_bytes %d offset %ld rows", slot, e,
                        g.advance, g.width, g.height, g.x_offset, g.y_offset, g.row_bytes,
                        static_cast<long>(g.bitmap - heap));
            for (int r = 0; r < g.height; ++r) {
                std::printf(" ");
                for (int b = 0; b < g.row_bytes; ++b) std::printf("%02x", g.bitmap[r * g.row_bytes + b]);
            }
            std::printf("\n");
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    user_lib_nls_init();
    vscreen_lib_nls_init();
    qor_establish_opt(print_message, "vscreen_font_probe", 0);
    int a = 1;
    for (;;) {
        if (a + 1 < argc && std::strcmp(argv[a], "leave") == 0) {
            static void* taken[256];
            int n = 0;
            while (n < 256 && qor_malloc(1, &taken[n]) == MESSAGE_SUCCESS) ++n;
            for (int keep = std::atoi(argv[a + 1]); keep > 0 && n > 0; --keep) qor_free(taken[--n]);
        } else if (a + 1 < argc && std::strcmp(argv[a], "limit") == 0) {
            if (!limit_address_space(std::atoll(argv[a + 1]))) {
                std::perror("limit");
                return 2;
            }
        } else {
            break;
        }
        a += 2;
    }
    int unit = 0;
    const message_code first = vscreen_create_image(0, nullptr, 8, 8, &unit);
    std::printf("create 0x%x unit %d\n", first, unit);
    for (; a < argc; ++a) {
        if (std::strcmp(argv[a], "fonts") == 0) {
            print_fonts();
        } else if (std::strcmp(argv[a], "create") == 0) {
            int other = 0;
            const message_code status = vscreen_create_image(0, nullptr, 8, 8, &other);
            std::printf("create 0x%x unit %d\n", status, other);
            if (status == MESSAGE_SUCCESS) unit = other;
        } else if (std::strcmp(argv[a], "height") == 0 && a + 1 < argc) {
            std::printf("height %s slot %d\n", argv[a + 1],
                        vscreen_set_font_by_height(unit, std::atoi(argv[a + 1])));
            ++a;
        } else if (std::strcmp(argv[a], "list") == 0) {
            vscreen_font_list list;
            vscreen_get_fontlist(unit, &list);
            std::printf("list %d\n", list.count);
        } else if (std::strcmp(argv[a], "blocks") == 0) {
            void* taken[256];
            int n = 0;
            while (n < 256 && qor_malloc(1, &taken[n]) == MESSAGE_SUCCESS) ++n;
            std::printf("blocks %d\n", n);
            while (n > 0) qor_free(taken[--n]);
        } else if (std::strcmp(argv[a], "remove") == 0 && a + 1 < argc) {
            ::unlink(argv[++a]);
        }
    }
    return 0;
}
