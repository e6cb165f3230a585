// The X colour model of the display programs: visual and colormap choice,
// the application shell on them, white and black, the nearest colour of a
// table, palette pictures as X images, byte order of pixel arrays.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xatom.h>

#include "xs_visuals.h"

// Exported by libXt but not declared in its headers.
extern "C" XtAppContext _XtAppInit(XtAppContext* app, String app_class, XrmOptionDescRec* options,
                                   Cardinal option_count, int* argc, _XtString** argv, String* fallback);

namespace {

// Stands for "no visual chosen yet"; it can never be a valid index into the visual list.
constexpr int kNoBest = -1;

// The mask selects on the screen alone, so the zeroed rest of the template has no effect. The
// caller owns the returned list and frees it with XFree; with no match it is null and the count
// stays 0.
XVisualInfo* screen_visuals(Display* display, int screen, int* count) {
    XVisualInfo templ;
    std::memset(&templ, 0, sizeof templ);
    templ.screen = screen;
    *count = 0;
    return XGetVisualInfo(display, VisualScreenMask, &templ, count);
}

// A greater depth wins outright. At equal depth TrueColor replaces whatever is held, even another
// TrueColor, so of two 24-bit TrueColor visuals the later in the list is kept; StaticColor
// displaces only StaticGray.
bool better(const XVisualInfo& candidate, const XVisualInfo* best) {
    if (best == nullptr || candidate.depth > best->depth) return true;
    if (candidate.depth != best->depth) return false;
    return candidate.c_class == TrueColor ||
           (candidate.c_class == StaticColor && best->c_class == StaticGray);
}

// Asks the given colormap for a grey of this level only where the visual's map is read-only.
// Otherwise the answer is the screen's predefined pixel and the colormap is not consulted. A
// failed allocation yields black even when white was wanted.
uint32_t read_only_pixel(Display* display, Colormap colormap, const XVisualInfo* info, unsigned short level,
                         bool white) {
    if (info == nullptr || !XsReadOnlyMap(info->c_class))
        return white ? XWhitePixel(display, info ? info->screen : DefaultScreen(display))
                     : XBlackPixel(display, info ? info->screen : DefaultScreen(display));
    XColor c;
    std::memset(&c, 0, sizeof c);
    c.red = c.green = c.blue = level;
    c.flags = DoRed | DoGreen | DoBlue;
    if (XAllocColor(display, colormap, &c) == 0) {
        std::fputs("Cannot allocate the white or black pixel; using the screen's black pixel.\n", stderr);
        return XBlackPixel(display, info->screen);
    }
    return static_cast<uint32_t>(c.pixel);
}

} // namespace

// Gives the storage bits per pixel, not the significant ones: depth 15 takes 16 and depth 24 takes
// 32.
extern "C" int XsImageDepthFromVisualDepth(unsigned depth) noexcept {
    if (depth > 16) return 32;
    if (depth > 8) return 16;
    return 8;
}

// Reverses the bytes of each pixel in place. Entries stay four bytes apart at every depth: for
// 16-bit images only the first two bytes of an entry are exchanged, so 34 12 00 00 becomes 12 34
// 00 00, while for 32-bit images 44 33 22 11 becomes 11 22 33 44.
extern "C" void XsFixColorArrayNew(unsigned depth, unsigned swap, uint32_t* pixels, int count) noexcept {
    const int image_depth = XsImageDepthFromVisualDepth(depth);
    if (swap == 0 || image_depth == 8 || pixels == nullptr) return;
    auto* bytes = reinterpret_cast<unsigned char*>(pixels);
    for (int i = 0; i < count; ++i) {
        unsigned char* e = bytes + 4 * static_cast<std::size_t>(i);
        if (image_depth == 16) {
            std::swap(e[0], e[1]);
        } else {
            std::swap(e[0], e[3]);
            std::swap(e[1], e[2]);
        }
    }
}

// The remaining classes, GrayScale, PseudoColor and DirectColor, have cells that clients can
// change.
extern "C" int XsReadOnlyMap(int visual_class) noexcept {
    return visual_class == StaticGray || visual_class == StaticColor || visual_class == TrueColor;
}

// Picks the deepest read-only visual within max_depth and pairs it with a colormap: a standard one
// the root window advertises for it, else a new one. If that fails, or max_depth is 0, the
// screen's default pair is used. Null comes back only for a null argument; otherwise colormap and
// info are both filled.
extern "C" Visual* XsGetDesiredVisual(Display* display, int max_depth, Colormap* colormap,
                                      XVisualInfo* info) noexcept {
    if (display == nullptr || colormap == nullptr || info == nullptr) return nullptr;
    const int screen = DefaultScreen(display);
    int count = 0;
    XVisualInfo* list = screen_visuals(display, screen, &count);
    if (max_depth != 0 && list != nullptr && count > 0) {
        int best = kNoBest;
        for (int i = 0; i < count; ++i) {
            const XVisualInfo& v = list[i];
            // With max_depth 24, a 32-bit TrueColor visual is passed over and a 24-bit one can
            // win.
            if (!XsReadOnlyMap(v.c_class) || v.depth > max_depth) continue;
            if (better(v, best == kNoBest ? nullptr : &list[best])) best = i;
        }
        if (best != kNoBest) {
            const XVisualInfo& b = list[best];
            const Window root = RootWindow(display, screen);
            XStandardColormap* maps = nullptr;
            int map_count = 0;
            Colormap found = 0;
            // A colormap fits only windows of the visual it was made for, hence the match on the
            // visual id.
            if (XGetRGBColormaps(display, root, &maps, &map_count, XA_RGB_DEFAULT_MAP) != 0 &&
                map_count > 0) {
                for (int i = 0; i < map_count; ++i)
                    if (maps[i].visualid == b.visualid) found = maps[i].colormap;
            }
            if (found != 0) {
                *colormap = found;
                *info = b;
                // b refers into the list, so the visual pointer is taken before XFree. The Visual
                // itself belongs to the display and outlives the list.
                Visual* visual = b.visual;
                XFree(maps);
                XFree(list);
                return visual;
            }
            const Colormap created = XCreateColormap(display, root, b.visual, AllocNone);
            const Colormap copy = XCopyColormapAndFree(display, created);
            if (copy != 0 && copy != DefaultColormap(display, screen)) {
                *colormap = copy;
                *info = b;
                Visual* visual = b.visual;
                if (maps != nullptr) XFree(maps);
                XFree(list);
                return visual;
            }
            if (maps != nullptr) XFree(maps);
        }
    }
    // Reached when no search was asked for, no read-only visual was shallow enough, or no separate
    // colormap could be had.
    Visual* visual = DefaultVisual(display, screen);
    *colormap = DefaultColormap(display, screen);
    const VisualID id = XVisualIDFromVisual(visual);
    bool copied = false;
    for (int i = 0; list != nullptr && i < count; ++i) {
        if (list[i].visualid == id) {
            *info = list[i];
            copied = true;
            break;
        }
    }
    if (!copied) {
        // Not listed (no conforming server does that): describe it from the screen.
        std::memset(info, 0, sizeof *info);
        // Only these five fields are set here; the colour masks, bits_per_rgb and colormap_size
        // stay zero.
        info->visual = visual;
        info->visualid = id;
        info->screen = screen;
        info->depth = DefaultDepth(display, screen);
        info->c_class = visual->c_class;
    }
    if (list != nullptr) XFree(list);
    return visual;
}

// 65535 is full intensity in X's 16-bit components. The 0 returned for a null display can also be
// a real pixel value.
extern "C" uint32_t XsWhitePixel(Display* display, Colormap colormap, const XVisualInfo* info) noexcept {
    if (display == nullptr) return 0;
    return read_only_pixel(display, colormap, info, 65535, true);
}

extern "C" uint32_t XsBlackPixel(Display* display, Colormap colormap, const XVisualInfo* info) noexcept {
    if (display == nullptr) return 0;
    return read_only_pixel(display, colormap, info, 0, false);
}

// Opens the display through Xt first, because the visual can be chosen only once a display exists,
// then creates the shell on that visual. The shell is returned unrealized, and app is written only
// after the display was found.
extern "C" Widget XsAppInitialize(XtAppContext* app, const char* app_class, XrmOptionDescList options,
                                  Cardinal option_count, int* argc, char** argv, char** fallback,
                                  ArgList args, Cardinal arg_count, int max_depth, Colormap* colormap,
                                  XVisualInfo* info) noexcept {
    if (argc == nullptr || argv == nullptr || colormap == nullptr || info == nullptr) return nullptr;
    // Taken before Xt parses the options, which lowers argc as it removes those it recognises. The
    // shell is given this count with the saved vector, so that the two agree.
    const int given = *argc;
    XtToolkitInitialize();
    XtAppContext context = nullptr;
    // Xt replaces the vector it is handed with a copy of the caller's, which
    // is freed below: it gets our own pointer, never the caller's.
    _XtString* vector = argv;
    _XtAppInit(&context, const_cast<String>(app_class), options, option_count, argc, &vector, fallback);
    Display** displays = nullptr;
    Cardinal display_count = 0;
    XtGetDisplays(context, &displays, &display_count);
    Display* display = display_count > 0 ? displays[0] : nullptr;
    XtFree(reinterpret_cast<char*>(displays));
    if (display == nullptr) return nullptr;
    Visual* visual = XsGetDesiredVisual(display, max_depth, colormap, info);
    // Depth, visual and colormap must come from the same choice: a window whose three do not match
    // is refused by the server with BadMatch.
    Arg mine[6];
    XtSetArg(mine[0], XtNscreen, reinterpret_cast<XtArgVal>(DefaultScreenOfDisplay(display)));
    XtSetArg(mine[1], XtNargc, static_cast<XtArgVal>(given));
    XtSetArg(mine[2], XtNargv, reinterpret_cast<XtArgVal>(vector));
    XtSetArg(mine[3], XtNdepth, static_cast<XtArgVal>(info->depth));
    XtSetArg(mine[4], XtNvisual, reinterpret_cast<XtArgVal>(visual));
    XtSetArg(mine[5], XtNcolormap, static_cast<XtArgVal>(*colormap));
    // The merged list is a new allocation, the caller's arguments first and these six after them,
    // hence the length arg_count + 6.
    ArgList merged = XtMergeArgLists(args, arg_count, mine, 6);
    Widget shell =
        XtAppCreateShell(nullptr, app_class, applicationShellWidgetClass, display, merged, arg_count + 6);
    if (app != nullptr) *app = context;
    XtFree(reinterpret_cast<char*>(merged));
    XtFree(reinterpret_cast<char*>(vector));
    return shell;
}

// Compares by weighted squared distance, green counting most and blue least: differences of 2, 1
// and 0 give 3 * 4 + 4 * 1 = 16. On a tie the lowest index stays, as only a smaller distance
// replaces it. Index 0 is also the answer for a null or empty table.
extern "C" int XsFindNearestColor(const color_def* colour, const color_def* table, int count) noexcept {
    if (colour == nullptr || table == nullptr || count <= 0) return 0;
    int nearest = 0;
    // Above any distance between 8-bit colours, which is at most 9 * 255 * 255 = 585225 against
    // 720896 here.
    int best = 0xB0000;
    for (int i = 0; i < count; ++i) {
        const int dr = table[i].ired - colour->ired;
        const int dg = table[i].igreen - colour->igreen;
        const int db = table[i].iblue - colour->iblue;
        const int d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
        if (d < best) {
            best = d;
            nearest = i;
            if (d == 0) break;
        }
    }
    return nearest;
}

// On entry *image must be null or a valid image, which is destroyed along with its pixel data. It
// is set again only once the new image exists, so every early return after that leaves it null.
extern "C" void XsCreateAndFillImage(Display* display, const PICINFO* picture, XImage** image) noexcept {
    if (image == nullptr) return;
    if (*image != nullptr) {
        XDestroyImage(*image);
        *image = nullptr;
    }
    if (display == nullptr || picture == nullptr) return;
    Colormap colormap = 0;
    XVisualInfo info;
    // A max_depth of 0 selects the default visual and colormap; info is filled because none of the
    // pointers is null.
    Visual* visual = XsGetDesiredVisual(display, 0, &colormap, &info);
    const int bytes = XsImageDepthFromVisualDepth(static_cast<unsigned>(info.depth)) / 8;
    const int width = picture->width, height = picture->height;
    if (width < 0 || height < 0) return;
    const std::size_t row = static_cast<std::size_t>(width) * static_cast<std::size_t>(bytes);
    // Rows of an XImage are counted in int bytes.
    if (row > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
        (height > 0 && row > std::numeric_limits<std::size_t>::max() / static_cast<std::size_t>(height)))
        return;
    const std::size_t total = row * static_cast<std::size_t>(height);
    // A picture without area may come without pixels.
    if (total > 0 && picture->pixels == nullptr) return;
    // One byte at least, so that the image owns a buffer it can free.
    char* buffer = static_cast<char*>(std::malloc(total > 0 ? total : 1));
    if (buffer == nullptr) return;
    // Once created, the image owns the buffer and XDestroyImage releases it with free, hence
    // malloc above. On failure it is still ours to free.
    XImage* out = XCreateImage(display, visual, static_cast<unsigned>(info.depth), ZPixmap, 0, buffer,
                               static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
    if (out == nullptr) {
        std::free(buffer);
        return;
    }
    *image = out;
    // Xlib padded the rows to 32 bits; they are set back to back instead, so that pixel i starts
    // at i * bytes. At one byte per pixel a width of 5 gives rows of 5 bytes, not 8.
    out->bytes_per_line = static_cast<int>(row);

    XColor table[256];
    // Zero flags mark a palette entry not yet allocated. Each colour is requested at its first
    // use, so entries the picture never uses cost no server round trip.
    for (XColor& c : table) c.flags = 0;
    const unsigned long black = XBlackPixel(display, info.screen);
    int failed = 0;
    const bool msb = out->byte_order == MSBFirst;
    auto* dst = reinterpret_cast<unsigned char*>(buffer);
    const unsigned char* src = picture->pixels;
    for (std::size_t i = 0, n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height); i < n;
         ++i) {
        const unsigned index = src[i];
        XColor& c = table[index];
        if (c.flags == 0) {
            c.flags = DoRed | DoGreen | DoBlue;
            // Moves an 8-bit component to the high byte of X's 16-bit range: 255 becomes 65280.
            c.red = static_cast<unsigned short>(picture->palette[index][0] << 8);
            c.green = static_cast<unsigned short>(picture->palette[index][1] << 8);
            c.blue = static_cast<unsigned short>(picture->palette[index][2] << 8);
            if (XAllocColor(display, colormap, &c) == 0) {
                c.pixel = black;
                // Counts palette entries, not pixels.
                ++failed;
            }
            // Marks the entry as done whatever the call left in flags; otherwise a failed colour
            // would be requested and counted again at its next pixel.
            c.flags = DoRed | DoGreen | DoBlue;
        }
        const std::uint32_t v = static_cast<std::uint32_t>(c.pixel);
        unsigned char* at = dst + i * static_cast<std::size_t>(bytes);
        if (bytes == 1) {
            at[0] = static_cast<unsigned char>(v);
        } else if (bytes == 2) {
            // Bytes follow the image's order, not the host's: 0x1234 is stored as 12 34 for
            // MSBFirst and 34 12 otherwise.
            at[msb ? 0 : 1] = static_cast<unsigned char>(v >> 8);
            at[msb ? 1 : 0] = static_cast<unsigned char>(v);
        } else {
            // b runs from the most significant byte down, with shifts of 24, 16, 8 and 0; for the
            // least significant byte first, the position is mirrored to 3 - b.
            for (int b = 0; b < 4; ++b) at[msb ? b : 3 - b] = static_cast<unsigned char>(v >> (24 - 8 * b));
        }
    }
    if (failed > 0)
        std::fprintf(stderr, "Cannot allocate %d colors of the picture; they are shown in the black pixel.\n",
                     failed);
}
