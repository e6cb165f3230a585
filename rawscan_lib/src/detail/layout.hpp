// The fields of the suite's binary structures that the raw-scan library
// reads and writes, as named byte offsets (host byte order, packed):
//   ingest_header      4884 bytes: structure_header 0, ingest_configuration
//                      12 (480 bytes), task_configuration 492 (2612 bytes),
//                      the processor's gparm block 3836 (128 bytes)
//   product_hdr        640 bytes: structure_header 0, product_configuration
//                      12 (320 bytes), product_end 332 (308 bytes)
//   ingest_data_header 76 bytes, then irtotl int32 ray offsets and the rays
//   raw_prod_bhdr      12 bytes: six int16 words
// Fields are copied in and out with memcpy, never through a cast pointer.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace zarn::rawscan::detail {

// A field: its offset and its width in bytes.
struct Field {
    // Counted from the start of whichever block is passed to get or put. The namespaces below use
    // different bases, so a Field is valid only with its own kind of block.
    std::size_t offset;
    std::size_t size;
    // One past the field's last byte, for the assertions that keep fields inside their structure.
    constexpr std::size_t end() const { return offset + size; }
};

constexpr std::size_t kStructHeaderSize = 12;
constexpr std::size_t kYmdsSize = 12;
constexpr std::size_t kMaskSize = 24;

// structure_header, at the start of every structure.
namespace shdr {
// These offsets count from the structure's own start. For one inside a larger block, add its base:
// the task configuration's byte count in an ingest header is at 492 + 4 = 496.
constexpr std::size_t kId = 0;      // int16
constexpr std::size_t kVersion = 2; // int16
constexpr std::size_t kBytes = 4;   // int32
constexpr std::size_t kFlags = 10;  // int16
} // namespace shdr

namespace ingest {
constexpr std::size_t kSize = 4884;
// The configuration follows the 12-byte structure header, and its 480 bytes end where the task
// configuration starts, at 492.
constexpr std::size_t kConfig = 12; // ingest_configuration
constexpr std::size_t kTask = 492;  // task_configuration
constexpr std::size_t kTaskSize = 2612;
// The task configuration ends at 3104, so the bytes from there to 3836 have no names here.
constexpr std::size_t kGparm = 3836; // 128 bytes
constexpr std::size_t kGparmSize = 128;

// ingest_configuration, by offset in the ingest header (config offset + 12)
constexpr Field kStruct130{kConfig + 118, 2};
constexpr Field kVolumeTime{kConfig + 88, kYmdsSize};
constexpr Field kSoftwareVersion{kConfig + 124, 8};
constexpr Field kHardwareName{kConfig + 132, 16};
constexpr Field kLocalWest{kConfig + 148, 2};
constexpr Field kSiteName{kConfig + 150, 16};
constexpr Field kRecordWest{kConfig + 166, 2};
constexpr Field kLatitude{kConfig + 168, 4};
constexpr Field kLongitude{kConfig + 172, 4};
constexpr Field kGroundHeight{kConfig + 176, 2};
constexpr Field kAntennaHeight{kConfig + 178, 2};
constexpr Field kRaysFullTurn{kConfig + 180, 2};
constexpr Field kFirstRay{kConfig + 182, 2};
constexpr Field kSectorRays{kConfig + 184, 2};
// Two bytes between the sector ray count, which ends at config offset 186, and this field are
// unnamed. Offsets must be taken from the table, not added up from the widths.
constexpr Field kAltitude{kConfig + 188, 4};
constexpr Field kConfigFlags{kConfig + 216, 4};
constexpr Field kIsotherm{kConfig + 220, 2};
constexpr Field kLocalZone{kConfig + 224, 8};

// task_configuration, by offset in the ingest header (task offset + 492)
constexpr Field kTaskStruct{kTask, kStructHeaderSize};
constexpr Field kDspType{kTask + 134, 2};
// The two masks are adjacent: the first fills task bytes 136 to 159, the second 160 to 183.
constexpr Field kTaskMask{kTask + 136, kMaskSize};
constexpr Field kTaskMask2{kTask + 160, kMaskSize};
constexpr Field kPrf{kTask + 268, 4};
constexpr Field kPulseWidth{kTask + 272, 4};
constexpr Field kMultiPrf{kTask + 276, 2};
constexpr Field kSamples{kTask + 282, 2};
// The number is the offset within the task configuration, so in the ingest header this field lies
// at 492 + 286 = 778. Its 12 bytes end exactly where the single byte at 298 begins.
constexpr Field kTask286{kTask + 286, 12};
constexpr Field kTask298{kTask + 298, 1};
constexpr Field kTask299{kTask + 299, 1};
constexpr Field kGasAtten{kTask + 302, 2};
constexpr Field kTask304{kTask + 304, 2};
constexpr Field kLogThreshold{kTask + 454, 2};
constexpr Field kSqiThreshold{kTask + 458, 2};
constexpr Field kCalibConst{kTask + 470, 2};
constexpr Field kTask488{kTask + 488, 2};
constexpr Field kTask492{kTask + 492, 2};
constexpr Field kTask494{kTask + 494, 2};
constexpr Field kTask500{kTask + 500, 2};
constexpr Field kTask504{kTask + 504, 2};
constexpr Field kRadarConstH{kTask + 508, 2};
constexpr Field kTask512{kTask + 512, 2};
constexpr Field kTask514{kTask + 514, 2};
constexpr Field kFirstBin{kTask + 772, 4};
constexpr Field kLastBin{kTask + 776, 4};
// The bin counts are two bytes wide, while the first and last bin and the spacings around them are
// four. The type given to get or put must follow that.
constexpr Field kInputBins{kTask + 780, 2};
constexpr Field kOutputBins{kTask + 782, 2};
constexpr Field kInputSpacing{kTask + 784, 4};
constexpr Field kOutputSpacing{kTask + 788, 4};
// Six two-byte fields without gaps start here, from task offset 932 up to 944.
constexpr Field kScanMode{kTask + 932, 2};
constexpr Field kAngularRes{kTask + 934, 2};
constexpr Field kScanSpeed{kTask + 936, 2};
constexpr Field kSweepCount{kTask + 938, 2};
constexpr Field kSectorLeft{kTask + 940, 2};
constexpr Field kSectorRight{kTask + 942, 2};
constexpr Field kWavelength{kTask + 1252, 4};
constexpr Field kPolarization{kTask + 1278, 2};
constexpr Field kTask1280{kTask + 1280, 4};
// The 12 bytes of the name run directly into the 80 bytes of the next field, so a reader must stop
// at the field's width even when it finds no zero byte.
constexpr Field kTaskName{kTask + 1576, 12};
constexpr Field kTaskInfo{kTask + 1588, 80};

// gparm, by offset in the ingest header
constexpr Field kGparmPhase{kGparm + 60, 2};
constexpr Field kGparmCalib{kGparm + 72, 2};
} // namespace ingest

// Task configuration offsets of its own (for a task_configuration alone).
namespace task {
// The same places as the ingest fields of these names, less 492: 760 - 492 = 268. A change to one
// set must be made in the other.
constexpr std::size_t kPrf = 268;           // int32
constexpr std::size_t kMultiPrf = 276;      // uint16
constexpr std::size_t kWavelength = 1252;   // int32
constexpr std::size_t kPolarization = 1278; // uint16
} // namespace task

namespace product {
constexpr std::size_t kSize = 640;
// Header, configuration and end part follow without gaps: 12 + 320 = 332 and 332 + 308 = 640.
constexpr std::size_t kConfig = 12; // product_configuration, 320 bytes
constexpr std::size_t kEnd = 332;   // product_end, 308 bytes

constexpr Field kType{kConfig + 12, 2};
constexpr Field kGenTime{kConfig + 20, kYmdsSize};
constexpr Field kSweepTime{kConfig + 32, kYmdsSize};
constexpr Field kVolumeTime{kConfig + 44, kYmdsSize};
constexpr Field kProductName{kConfig + 62, 12};
constexpr Field kTaskName{kConfig + 74, 12};
constexpr Field kFlags{kConfig + 86, 2};
constexpr Field kPixelZ{kConfig + 92, 4};
constexpr Field kRadarX{kConfig + 112, 4};
constexpr Field kRadarY{kConfig + 116, 4};
constexpr Field kProjection1{kConfig + 132, 8};
constexpr Field kProjection2{kConfig + 140, 4};
// A single byte at product offset 158; writing a wider type by plain offset would spill into its
// neighbour.
constexpr Field kProjectionType{kConfig + 146, 1};
// The mask is not contiguous here: its pieces are 4 bytes at product offset 176, 4 at 196 and 16
// at 200. That makes 24 bytes, as many as a task mask, but one copy cannot move them.
constexpr Field kRawMask0{kConfig + 164, 4};
constexpr Field kRawLastBin{kConfig + 168, 4};
constexpr Field kRawFlags{kConfig + 176, 4};
constexpr Field kRawSweep{kConfig + 180, 4};
constexpr Field kRawMask1{kConfig + 184, 4};
constexpr Field kRawMask25{kConfig + 188, 16};
// Named by its offset in the whole product header, 12 + 204 = 216, as are the numbered fields of
// the end part: 332 + 134 = 466.
constexpr Field kRaw216{kConfig + 204, 4};

constexpr Field kSiteText{kEnd + 0, 16};
constexpr Field kVersion{kEnd + 16, 8};
constexpr Field kIngestVersion{kEnd + 24, 8};
constexpr Field kIngestTime{kEnd + 32, kYmdsSize};
constexpr Field kLocalWest{kEnd + 72, 2};
// Here the hardware name follows the local time offset, while in the ingest header it precedes it,
// so these two need separate copies. From the site name to the antenna height both structures have
// the same order and widths.
constexpr Field kHardwareName{kEnd + 74, 16};
constexpr Field kSiteName{kEnd + 90, 16};
constexpr Field kRecordWest{kEnd + 106, 2};
constexpr Field kLatitude{kEnd + 108, 4};
constexpr Field kLongitude{kEnd + 112, 4};
constexpr Field kGroundHeight{kEnd + 116, 2};
constexpr Field kAntennaHeight{kEnd + 118, 2};
constexpr Field kPrf{kEnd + 120, 4};
constexpr Field kPulseWidth{kEnd + 124, 4};
constexpr Field kDspType{kEnd + 128, 2};
constexpr Field kMultiPrf{kEnd + 130, 2};
constexpr Field kSamples{kEnd + 132, 2};
constexpr Field kEnd466{kEnd + 134, 12};
constexpr Field kEnd478{kEnd + 146, 2};
constexpr Field kWavelength{kEnd + 148, 4};
constexpr Field kEnd484{kEnd + 152, 4};
constexpr Field kFirstBin{kEnd + 156, 4};
constexpr Field kLastBin{kEnd + 160, 4};
// Four bytes here, though the bin counts of the task configuration have two. The value must be
// converted, as copy_field would fill only half of the field.
constexpr Field kBins{kEnd + 164, 4};
constexpr Field kEnd502{kEnd + 170, 2};
constexpr Field kPolarization{kEnd + 172, 2};
constexpr Field kEnd506{kEnd + 174, 2};
constexpr Field kEnd508{kEnd + 176, 2};
constexpr Field kEnd510{kEnd + 178, 2};
constexpr Field kEnd512{kEnd + 180, 2};
constexpr Field kNoiseH{kEnd + 182, 2};
constexpr Field kNoiseV{kEnd + 184, 2};
constexpr Field kEnd518{kEnd + 186, 2};
constexpr Field kEnd520{kEnd + 188, 2};
constexpr Field kEnd522{kEnd + 190, 2};
constexpr Field kEnd524{kEnd + 192, 2};
// The projection values are spread over both parts of the header: two fields in the configuration,
// two in the end part. This one fills bytes 544 to 559.
constexpr Field kProjection3{kEnd + 212, 16};
constexpr Field kEnd560{kEnd + 228, 4};
constexpr Field kEnd568{kEnd + 236, 2};
constexpr Field kEnd570{kEnd + 238, 2};
constexpr Field kProjection4{kEnd + 240, 8};
constexpr Field kIsotherm{kEnd + 282, 2};
constexpr Field kRadarHeight{kEnd + 284, 2};
constexpr Field kZone{kEnd + 292, 8};
} // namespace product

namespace idh {
// The ray offsets follow directly: with 360 of them, four bytes each, the rays begin at 76 + 1440
// = 1516.
constexpr std::size_t kSize = 76;
// Offsets in this namespace count from the data header itself, whose first 12 bytes are its
// structure header.
constexpr Field kSweepTime{12, kYmdsSize};
constexpr Field kSweep{24, 2};
constexpr Field kRaysFullTurn{26, 2};
constexpr Field kFirstRay{28, 2};
constexpr Field kRayTotal{30, 2};
constexpr Field kRaysWritten{32, 2};
constexpr Field kFixedAngle{34, 2};
constexpr Field kBitsPerBin{36, 2};
constexpr Field kDataCode{38, 2};
} // namespace idh

// The 12-byte ray header in an ingest data file.
namespace ray {
constexpr std::size_t kHeaderSize = 12;
// Counted from the start of each ray's header; the bin data come after all 12 header bytes.
constexpr std::size_t kBins = 8; // int16
} // namespace ray

// The offsets as the structure catalogue lays them out.
static_assert(ingest::kConfig + 480 == ingest::kTask && ingest::kTask + ingest::kTaskSize == 3104);
static_assert(ingest::kGparm + ingest::kGparmSize <= ingest::kSize);
static_assert(ingest::kVolumeTime.offset == 100 && ingest::kHardwareName.offset == 144);
static_assert(ingest::kLocalWest.offset == 160 && ingest::kSiteName.offset == 162);
static_assert(ingest::kRecordWest.offset == 178 && ingest::kLatitude.offset == 180);
static_assert(ingest::kLongitude.offset == 184 && ingest::kGroundHeight.offset == 188);
static_assert(ingest::kAntennaHeight.offset == 190 && ingest::kRaysFullTurn.offset == 192);
static_assert(ingest::kFirstRay.offset == 194 && ingest::kSectorRays.offset == 196);
static_assert(ingest::kAltitude.offset == 200 && ingest::kConfigFlags.offset == 228);
static_assert(ingest::kIsotherm.offset == 232 && ingest::kLocalZone.offset == 236);
static_assert(ingest::kStruct130.offset == 130 && ingest::kSoftwareVersion.offset == 136);
static_assert(ingest::kDspType.offset == 626 && ingest::kTaskMask.offset == 628);
static_assert(ingest::kTaskMask2.offset == 652 && ingest::kPrf.offset == 760);
static_assert(ingest::kPulseWidth.offset == 764 && ingest::kMultiPrf.offset == 768);
static_assert(ingest::kSamples.offset == 774 && ingest::kTask286.offset == 778);
static_assert(ingest::kTask298.offset == 790 && ingest::kTask299.offset == 791);
static_assert(ingest::kGasAtten.offset == 794 && ingest::kTask304.offset == 796);
static_assert(ingest::kLogThreshold.offset == 946 && ingest::kSqiThreshold.offset == 950);
static_assert(ingest::kCalibConst.offset == 962 && ingest::kTask488.offset == 980);
static_assert(ingest::kTask492.offset == 984 && ingest::kTask494.offset == 986);
static_assert(ingest::kTask500.offset == 992 && ingest::kTask504.offset == 996);
static_assert(ingest::kRadarConstH.offset == 1000 && ingest::kTask512.offset == 1004);
static_assert(ingest::kTask514.offset == 1006 && ingest::kFirstBin.offset == 1264);
static_assert(ingest::kLastBin.offset == 1268 && ingest::kInputBins.offset == 1272);
static_assert(ingest::kOutputBins.offset == 1274 && ingest::kInputSpacing.offset == 1276);
static_assert(ingest::kOutputSpacing.offset == 1280 && ingest::kScanMode.offset == 1424);
static_assert(ingest::kAngularRes.offset == 1426 && ingest::kScanSpeed.offset == 1428);
static_assert(ingest::kSweepCount.offset == 1430 && ingest::kSectorLeft.offset == 1432);
static_assert(ingest::kSectorRight.offset == 1434 && ingest::kWavelength.offset == 1744);
static_assert(ingest::kPolarization.offset == 1770 && ingest::kTask1280.offset == 1772);
static_assert(ingest::kTaskName.offset == 2068 && ingest::kTaskInfo.offset == 2080);
static_assert(ingest::kGparmPhase.offset == 3896 && ingest::kGparmCalib.offset == 3908);
// The last named task field ends at 1588 + 80 = 1668, well within the 2612 bytes.
static_assert(ingest::kTaskInfo.end() <= ingest::kTask + ingest::kTaskSize);

static_assert(product::kConfig + 320 == product::kEnd && product::kEnd + 308 == product::kSize);
static_assert(product::kType.offset == 24 && product::kGenTime.offset == 32);
static_assert(product::kSweepTime.offset == 44 && product::kVolumeTime.offset == 56);
static_assert(product::kProductName.offset == 74 && product::kTaskName.offset == 86);
static_assert(product::kFlags.offset == 98 && product::kPixelZ.offset == 104);
static_assert(product::kRadarX.offset == 124 && product::kRadarY.offset == 128);
static_assert(product::kProjection1.offset == 144 && product::kProjection2.offset == 152);
static_assert(product::kProjectionType.offset == 158 && product::kRawMask0.offset == 176);
static_assert(product::kRawLastBin.offset == 180 && product::kRawFlags.offset == 188);
static_assert(product::kRawSweep.offset == 192 && product::kRawMask1.offset == 196);
static_assert(product::kRawMask25.offset == 200 && product::kRaw216.offset == 216);
// Checks ends, not starts, so widening either field past its limit is caught as well.
static_assert(product::kRaw216.end() <= 220 && product::kProjectionType.end() <= 160);
static_assert(product::kVersion.offset == 348 && product::kIngestVersion.offset == 356);
static_assert(product::kIngestTime.offset == 364 && product::kLocalWest.offset == 404);
static_assert(product::kHardwareName.offset == 406 && product::kSiteName.offset == 422);
static_assert(product::kRecordWest.offset == 438 && product::kLatitude.offset == 440);
static_assert(product::kLongitude.offset == 444 && product::kGroundHeight.offset == 448);
static_assert(product::kAntennaHeight.offset == 450 && product::kPrf.offset == 452);
static_assert(product::kPulseWidth.offset == 456 && product::kDspType.offset == 460);
static_assert(product::kMultiPrf.offset == 462 && product::kSamples.offset == 464);
static_assert(product::kEnd466.offset == 466 && product::kEnd478.offset == 478);
static_assert(product::kWavelength.offset == 480 && product::kEnd484.offset == 484);
static_assert(product::kFirstBin.offset == 488 && product::kLastBin.offset == 492);
static_assert(product::kBins.offset == 496 && product::kEnd502.offset == 502);
static_assert(product::kPolarization.offset == 504 && product::kEnd506.offset == 506);
static_assert(product::kEnd512.offset == 512 && product::kNoiseH.offset == 514);
static_assert(product::kNoiseV.offset == 516 && product::kEnd518.offset == 518);
static_assert(product::kEnd520.offset == 520 && product::kEnd524.offset == 524);
static_assert(product::kProjection3.offset == 544 && product::kEnd560.offset == 560);
static_assert(product::kEnd568.offset == 568 && product::kEnd570.offset == 570);
static_assert(product::kProjection4.offset == 572 && product::kIsotherm.offset == 614);
static_assert(product::kRadarHeight.offset == 616 && product::kZone.offset == 624);
static_assert(product::kZone.end() <= product::kSize && product::kEnd524.end() <= 526);
// The last named field ends at byte 40; the other 36 bytes of the header are unnamed.
static_assert(idh::kDataCode.end() <= 40 && idh::kSize == 76);

// Reading and writing one field of a byte block.
template <class T>
T get(const unsigned char* block, std::size_t offset) noexcept {
    static_assert(std::is_trivially_copyable_v<T>);
    T v;
    // The copy works at any alignment and avoids reading the bytes through a pointer of another
    // type. The caller must know that sizeof(T) bytes exist at the offset, as nothing here checks
    // the block's length.
    std::memcpy(&v, block + offset, sizeof v);
    return v;
}
template <class T>
T get(const unsigned char* block, Field f) noexcept {
    static_assert(std::is_trivially_copyable_v<T>);
    T v;
    // A T narrower than the field reads only the field's first bytes: an int16 from a four-byte
    // field takes two.
    std::memcpy(&v, block + f.offset, sizeof v < f.size ? sizeof v : f.size);
    return v;
}
template <class T>
void put(unsigned char* block, std::size_t offset, T v) noexcept {
    static_assert(std::is_trivially_copyable_v<T>);
    // Writes the full size of T, so the argument's type decides how many bytes change; a plain int
    // literal writes four. Cast the value to the field's type first.
    std::memcpy(block + offset, &v, sizeof v);
}
template <class T>
void put(unsigned char* block, Field f, T v) noexcept {
    static_assert(std::is_trivially_copyable_v<T>);
    // The field's width is the limit, so a wider T cannot overwrite the neighbour; on a
    // little-endian host its low bytes are kept. With a narrower T the rest of the field keeps its
    // old bytes.
    std::memcpy(block + f.offset, &v, sizeof v < f.size ? sizeof v : f.size);
}
// Copies a field of one block to a field of another of the same width.
inline void copy_field(unsigned char* to, Field t, const unsigned char* from, Field f) noexcept {
    // The smaller width decides, so neither field is overrun. memcpy requires that the two ranges
    // do not overlap.
    std::memcpy(to + t.offset, from + f.offset, t.size < f.size ? t.size : f.size);
}

// An integral physical value into an integer field of N bits: the low N
// bits of the integer (as a C conversion to a wider integer followed by a
// cut would give), and 0 for a value that is not finite.
template <class T>
T wrap_to(double v) noexcept {
    // The value passes through 32 bits below, so a wider field would lose its high half.
    static_assert(std::is_integral_v<T> && sizeof(T) <= 4);
    // Without this test an infinity would give fmod a NaN, whose conversion to an integer is
    // undefined.
    if (!std::isfinite(v)) return 0;
    constexpr double kTurn = 4294967296.0; // 2^32, exact with every remainder
    // The remainder has the sign of v, hence the added turn. -16 becomes 4294967280, whose low 16
    // bits are 65520 in a uint16 field; 70000 becomes 4464.
    double m = std::fmod(std::trunc(v), kTurn);
    if (m < 0) m += kTurn;
    // m now lies in 0 to 2^32 - 1, so the conversion to uint32 is defined; the outer cast then
    // keeps the low bits.
    return static_cast<T>(static_cast<std::uint32_t>(m));
}
// floor(v + 0.5) into an integer field.
template <class T>
T round_half_up(double v) noexcept {
    // Halves go upwards: 2.5 gives 3 and -2.5 gives -2.
    return wrap_to<T>(std::floor(v + 0.5));
}
// The nearest integer, halves away from zero, into an integer field.
template <class T>
T round_nearest(double v) noexcept {
    // Differs from round_half_up only for negative halves: -2.5 gives -3 here.
    return wrap_to<T>(std::round(v));
}

} // namespace zarn::rawscan::detail
