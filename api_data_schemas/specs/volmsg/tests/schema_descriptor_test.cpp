// The compiled schema, walked through the generated descriptor pool and
// compared with the published field tables: files, imports, messages, field
// numbers, labels, types, defaults, enums, options (no packed fields).
// SPDX-License-Identifier: LicenseRef-Ostrane

#include <ostrane/volmsg/volume.pb.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using google::protobuf::DescriptorPool;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::FileOptions;

namespace {

// Compares the descriptors compiled into the library with a table written by hand, from files down
// to single enum values. The test looks up each file of schema() in the generated pool, checks its
// imports and options, and passes its messages to check_message, which passes fields and enums on
// to check_field and check_enum. Entries are matched by position, so the table has to follow the
// declaration order of the .proto files. Each list's size is asserted before it is walked, which
// keeps the indexes inside both lists. The short constants here only keep the table rows readable.
constexpr auto kOpt = FieldDescriptor::LABEL_OPTIONAL;
constexpr auto kReq = FieldDescriptor::LABEL_REQUIRED;
constexpr auto kRep = FieldDescriptor::LABEL_REPEATED;
constexpr auto kDouble = FieldDescriptor::TYPE_DOUBLE;
constexpr auto kInt32 = FieldDescriptor::TYPE_INT32;
constexpr auto kUint32 = FieldDescriptor::TYPE_UINT32;
constexpr auto kInt64 = FieldDescriptor::TYPE_INT64;
constexpr auto kUint64 = FieldDescriptor::TYPE_UINT64;
constexpr auto kSint64 = FieldDescriptor::TYPE_SINT64;
constexpr auto kBool = FieldDescriptor::TYPE_BOOL;
constexpr auto kString = FieldDescriptor::TYPE_STRING;
constexpr auto kBytes = FieldDescriptor::TYPE_BYTES;
constexpr auto kMsg = FieldDescriptor::TYPE_MESSAGE;
constexpr auto kEnum = FieldDescriptor::TYPE_ENUM;

// One row of the table. The last two members may be left out, so a plain field needs four values,
// as in {"start", 1, kOpt, kDouble}.
struct FieldSpec {
    const char* name;
    int number;
    FieldDescriptor::Label label;
    FieldDescriptor::Type type;
    // Read only for kMsg and kEnum fields. A scalar with a default passes "" here just to reach
    // the next member, as in {"index", 3, kOpt, kInt32, "", "-1"}.
    const char* type_name = "";         // message or enum, relative to tzk.pb.input
    // Written as default_text() renders it: an enum by its value's name, a bool as true or false,
    // an integer in decimal.
    const char* default_text = nullptr; // nullptr: no declared default
};

// The name is the short one, such as "Endianness", while a field refers to the same enum as
// "DataBuffer.Endianness". Values are pairs of name and number in declaration order.
struct EnumSpec {
    const char* name;
    std::vector<std::pair<const char*, int>> values;
};

struct MessageSpec {
    const char* name;
    std::vector<FieldSpec> fields;
    // The empty default lets messages without enums leave this list out.
    std::vector<EnumSpec> enums = {};
};

struct FileSpec {
    const char* file;
    // Direct imports only, in the order of the import statements.
    std::vector<const char*> imports;
    std::vector<MessageSpec> messages;
};

// Returns the expected schema, built on the first call and shared by later ones. A change to a
// .proto file needs the matching row changed here, at the same position; a new file also needs the
// count in the test raised.
const std::vector<FileSpec>& schema() {
    static const std::vector<FileSpec> files = {
        {"comp_angular_interval.proto",
         {},
         {{"AngInterval",
           {{"start", 1, kOpt, kDouble}, {"between", 2, kOpt, kDouble}, {"stop", 3, kOpt, kDouble}}}}},
        {"comp_calibration.proto",
         {},
         {{"Calibration",
           {{"radar_constant", 1, kOpt, kDouble},
            {"calibration_noise", 2, kOpt, kDouble},
            {"current_noise", 3, kOpt, kDouble},
            {"calibration_burst_power", 4, kOpt, kDouble}}}}},
        {"comp_data_buffer.proto",
         {},
         {{"DataBuffer",
           {{"endian", 1, kOpt, kEnum, "DataBuffer.Endianness", "LITTLE"},
            {"type", 2, kOpt, kEnum, "DataBuffer.StorageType", "UINT16"},
            {"compression", 3, kOpt, kEnum, "DataBuffer.CompressionType", "NONE"},
            {"uncompressed_size", 4, kOpt, kInt32},
            {"data", 5, kOpt, kBytes}},
           {{"Endianness", {{"UNKNOWN_ENDIANNESS", 0}, {"LITTLE", 1}, {"BIG", 2}}},
            {"StorageType", {{"UNKNOWN_TYPE", 0}, {"UINT8", 1}, {"UINT16", 2}}},
            {"CompressionType", {{"UNKNOWN_COMPRESSION", 0}, {"NONE", 1}, {"LZ4", 2}}}}}}},
        {"comp_data_descriptor.proto",
         {"comp_uuid.proto", "comp_data_scale.proto"},
         {{"DataDescriptor",
           {{"data_type", 2, kOpt, kEnum, "DataDescriptor.DataType"},
            {"custom_data_type", 3, kOpt, kString},
            {"data_unit", 6, kOpt, kEnum, "DataDescriptor.DataUnit"},
            {"custom_data_unit", 7, kOpt, kString},
            {"label", 8, kOpt, kString},
            {"scale", 9, kOpt, kMsg, "DataScale"}},
           {{"DataType",
             {{"UNKNOWN_TYPE", 0},
              {"CUSTOM_TYPE", 1},
              {"REFLECTIVITY", 2},
              {"RADIAL_VELOCITY", 3},
              {"UNFOLDED_RADIAL_VELOCITY", 4},
              {"WIND_SHEAR", 5},
              {"SPECTRAL_WIDTH", 6},
              {"VERTICALLY_INTEGRATED_LIQUID", 7},
              {"VERTICALLY_INTEGRATED_LIQUID_DENSITY", 8},
              {"VERTICALLY_INTEGRATED_REFLECTIVITY", 9},
              {"HEIGHT", 10},
              {"CORRELATION", 11},
              {"KDP", 12},
              {"ZDR", 13},
              {"PHI", 14},
              {"LDR", 15},
              {"RAINFALL_RATE", 16},
              {"SIGNAL_QUALITY_INDEX", 17},
              {"SIGNAL_TO_NOISE_RATIO", 18},
              {"HORIZONTAL_WIND_DIRECTION", 19},
              {"VERTICAL_VELOCITY", 20},
              {"HORIZONTAL_VELOCITY", 21},
              {"PEL_VANE", 22},
              {"AXIS_OF_DILATATION", 23},
              {"DEFORMATION", 24},
              {"DIVERGENCE", 25},
              {"FLOATING_LIQUID", 26},
              {"TIME", 27},
              {"PMI", 28},
              {"LOG", 29},
              {"CSR", 30},
              {"XCOR", 31},
              {"AH", 32},
              {"AV", 33},
              {"AZDR", 34}}},
            {"DataUnit",
             {{"UNKNOWN_UNIT", 0},
              {"CUSTOM_UNIT", 1},
              {"KILOMETERS", 2},
              {"DEGREES_PER_KILOMETER", 3},
              {"MILLIMETERS", 4},
              {"MILLIMETERS_PER_KILOMETER", 5},
              {"DBZ_TIMES_KM", 6},
              {"MILLIMETERS_PER_HOUR", 7},
              {"CORRELATION_COEFFICIENT", 8},
              {"DBZ", 9},
              {"METERS_PER_SECOND_PER_KILOMETER", 10},
              {"METERS_PER_SECOND", 11},
              {"DB", 12},
              {"DEGREES", 13},
              {"DEGREES_PER_METER", 14},
              {"RATIO", 15},
              {"PELV", 16},
              {"SQI", 17}}}}}}},
        {"comp_data_scale.proto",
         {"comp_uuid.proto", "comp_linear_data_scale.proto"},
         {{"DataScale",
           {{"uuid", 1, kOpt, kMsg, "UUID"},
            {"type", 2, kOpt, kEnum, "DataScale.DataScaleType"},
            {"linear_scale", 3, kOpt, kMsg, "LinearDataScale"}},
           {{"DataScaleType", {{"LINEAR", 0}, {"ENUM", 1}, {"BITFIELDS", 2}}}}}}},
        {"comp_linear_data_scale.proto",
         {},
         {{"LinearDataScale",
           {{"under_threshold", 1, kReq, kInt32},
            {"not_scanned", 2, kReq, kInt32},
            {"offset", 3, kReq, kDouble},
            {"step", 4, kReq, kDouble},
            {"min_value", 5, kReq, kInt32},
            {"max_value", 6, kReq, kInt32},
            {"cyclic", 7, kOpt, kBool, "", "false"},
            {"cyclic_min_value", 8, kOpt, kInt32},
            {"cyclic_max_value", 9, kOpt, kInt32}}}}},
        {"comp_location.proto",
         {},
         {{"Location",
           {{"latitude", 1, kReq, kDouble},
            {"longitude", 2, kReq, kDouble},
            {"altitude", 3, kReq, kDouble}}}}},
        {"comp_moment_descriptor.proto",
         {"comp_data_descriptor.proto", "comp_range_mask.proto"},
         {{"MomentDescriptor",
           {{"data_descriptor", 2, kOpt, kMsg, "DataDescriptor"},
            {"range_mask", 3, kOpt, kMsg, "RangeMask"}}}}},
        {"comp_pulse_definition.proto",
         {"comp_calibration.proto"},
         {{"PulseDefinition",
           {{"pulse_width", 2, kOpt, kDouble},
            {"rf_frequency", 3, kOpt, kDouble},
            {"tx_polarization", 4, kOpt, kEnum, "PulseDefinition.PolarizationType", "HORIZONTAL"},
            {"rx_polarization", 5, kOpt, kEnum, "PulseDefinition.PolarizationType", "HORIZONTAL"},
            {"calibration", 6, kRep, kMsg, "Calibration"}},
           {{"PolarizationType",
             {{"HORIZONTAL", 0},
              {"VERTICAL", 1},
              {"SIMULTANEOUS", 2},
              {"ALTERNATING", 3},
              {"UNKNOWN", 4}}}}}}},
        {"comp_pulse_sequence.proto",
         {},
         {{"StaggeredPRT", {{"type", 1, kOpt, kString}, {"prt", 2, kOpt, kDouble}}},
          {"PulseSequence",
           {{"type", 1, kOpt, kEnum, "PulseSequence.PulseSequenceType", "PRF"},
            {"prf", 2, kRep, kDouble},
            {"prt", 3, kRep, kDouble},
            {"sprt", 4, kOpt, kMsg, "StaggeredPRT"}},
           {{"PulseSequenceType", {{"PRF", 0}, {"PRT", 1}, {"STAGGERED", 2}}}}}}},
        {"comp_radar.proto",
         {"comp_location.proto", "comp_radar_id.proto"},
         {{"Radar",
           {{"location", 2, kReq, kMsg, "Location"},
            {"tower_height", 3, kReq, kDouble},
            {"name", 4, kOpt, kString, "", "UNKNOWN"},
            {"manufacturer", 5, kOpt, kString, "", "UNKNOWN"},
            {"model", 6, kOpt, kString, "", "UNKNOWN"},
            {"radar_id", 7, kRep, kMsg, "RadarId"}}}}},
        {"comp_radar_id.proto", {}, {{"RadarId", {{"type", 1, kReq, kString}, {"id", 2, kReq, kString}}}}},
        {"comp_range_mask.proto",
         {"comp_step_scale.proto"},
         {{"RangeMask", {{"range", 2, kRep, kMsg, "StepScale"}}}}},
        {"comp_ray.proto",
         {"comp_time.proto", "comp_angular_interval.proto", "comp_ray_config.proto"},
         {{"Ray",
           {{"start_time", 1, kOpt, kMsg, "Time"},
            {"end_time", 2, kOpt, kMsg, "Time"},
            {"index", 3, kOpt, kInt32, "", "-1"},
            {"az_range", 4, kOpt, kMsg, "AngInterval"},
            {"el_range", 5, kOpt, kMsg, "AngInterval"},
            {"ray_config", 6, kOpt, kMsg, "RayConfig"}}}}},
        {"comp_ray_config.proto",
         {"comp_pulse_sequence.proto", "comp_moment_descriptor.proto", "comp_pulse_definition.proto"},
         {{"RayConfig",
           {{"unamb_velocity", 1, kOpt, kDouble},
            {"unamb_range", 2, kOpt, kDouble},
            {"pulse_sequence", 3, kOpt, kMsg, "PulseSequence"},
            {"pulse_count", 4, kOpt, kUint32},
            {"moment_descriptor", 5, kRep, kMsg, "MomentDescriptor"},
            {"pulse_definition", 6, kRep, kMsg, "PulseDefinition"}}}}},
        {"comp_step_scale.proto",
         {},
         {{"StepScale",
           {{"start", 1, kOpt, kDouble}, {"step", 2, kOpt, kDouble}, {"count", 3, kOpt, kInt32}}}}},
        {"comp_sweep.proto",
         {"comp_time.proto", "comp_sweep_config.proto", "comp_sweep_moment.proto", "comp_ray.proto"},
         {{"Sweep",
           {{"index", 1, kReq, kInt32},
            {"start_time", 2, kOpt, kMsg, "Time"},
            {"end_time", 3, kOpt, kMsg, "Time"},
            {"sweep_config", 4, kOpt, kMsg, "SweepConfig"},
            {"sweep_moment", 5, kRep, kMsg, "SweepMoment"},
            {"sweep_ray_count", 6, kOpt, kInt32},
            {"ray", 7, kRep, kMsg, "Ray"},
            {"minor_task_id", 8, kOpt, kInt32},
            {"minor_task_cardinality", 9, kOpt, kInt32}}}}},
        {"comp_sweep_config.proto",
         {"comp_step_scale.proto", "comp_ray_config.proto"},
         {{"SweepConfig",
           {{"type", 2, kOpt, kEnum, "SweepConfig.SweepType"},
            {"fixed_angle", 3, kOpt, kDouble},
            {"sector", 4, kOpt, kMsg, "StepScale"},
            {"ray_config", 5, kOpt, kMsg, "RayConfig"}},
           {{"SweepType", {{"PPI", 0}, {"RHI", 1}, {"MANUAL", 2}, {"POINTING", 3}, {"COPLANE", 4}}}}}}},
        {"comp_sweep_moment.proto",
         {"comp_data_buffer.proto", "comp_moment_descriptor.proto"},
         {{"SweepMoment",
           {{"moment_descriptor", 1, kOpt, kMsg, "MomentDescriptor"},
            {"data", 2, kOpt, kMsg, "DataBuffer"}}}}},
        {"comp_time.proto", {}, {{"Time", {{"esec", 1, kReq, kInt64}, {"usec", 2, kReq, kUint64}}}}},
        {"comp_uuid.proto",
         {},
         {{"UUID",
           {{"least_significant_bits", 1, kReq, kSint64}, {"most_significant_bits", 2, kReq, kSint64}}}}},
        {"volume.proto",
         {"comp_uuid.proto", "comp_time.proto", "comp_radar.proto", "comp_sweep.proto"},
         {{"Volume",
           {{"uuid", 1, kOpt, kMsg, "UUID"},
            {"name", 2, kOpt, kString, "", "DEFAULT"},
            {"start_time", 3, kOpt, kMsg, "Time"},
            {"end_time", 4, kOpt, kMsg, "Time"},
            {"radar", 5, kReq, kMsg, "Radar"},
            {"sweep", 6, kRep, kMsg, "Sweep"}}}}},
    };
    return files;
}

// Put in front of the relative type names: "DataScale" becomes "tzk.pb.input.DataScale".
const std::string kPackage = "tzk.pb.input";

// Renders a declared default as text, so that one string column can serve for several types. It is
// called only after has_default_value() was found true.
std::string default_text(const FieldDescriptor& f) {
    // Switches on the C++ type because the accessor must fit it; protobuf treats a call to the
    // wrong default_value accessor as a fatal error.
    switch (f.cpp_type()) {
    case FieldDescriptor::CPPTYPE_STRING:
        return f.default_value_string();
    case FieldDescriptor::CPPTYPE_ENUM:
        // The name is compared, not the number, so the table can say "LITTLE" where the value is
        // 1.
        return f.default_value_enum()->name();
    case FieldDescriptor::CPPTYPE_INT32:
        return std::to_string(f.default_value_int32());
    case FieldDescriptor::CPPTYPE_BOOL:
        return f.default_value_bool() ? "true" : "false";
    default:
        // No double, 64-bit or unsigned field in the table declares a default. If one did, this
        // text would fail the comparison and name the field.
        return "<unexpected default of " + f.full_name() + ">";
    }
}

const FileDescriptor* find_file(const char* name) {
    // Touch one generated class so the library is loaded and registered.
    (void)tzk::pb::input::Volume::descriptor();
    return DescriptorPool::generated_pool()->FindFileByName(name);
}

// A failed assertion here returns only from this function, so check_message goes on with the next
// enum. The trace adds the enum's full name to the failures.
void check_enum(const EnumDescriptor& e, const EnumSpec& spec) {
    SCOPED_TRACE(e.full_name());
    EXPECT_EQ(e.name(), spec.name);
    // An options message with nothing set serializes to 0 bytes, so this one check covers every
    // option, including ones unknown to this test.
    EXPECT_EQ(e.options().ByteSizeLong(), 0u) << "enum options";
    ASSERT_EQ(static_cast<std::size_t>(e.value_count()), spec.values.size());
    // value(i) follows declaration order, so swapping two values fails even if their numbers stay
    // the same.
    for (int i = 0; i < e.value_count(); ++i) {
        EXPECT_EQ(e.value(i)->name(), spec.values[i].first);
        EXPECT_EQ(e.value(i)->number(), spec.values[i].second);
        EXPECT_EQ(e.value(i)->options().ByteSizeLong(), 0u);
    }
}

// Compares one field with its row. The expectations do not stop at the first mismatch, so a wrong
// field reports all its differences in one run.
void check_field(const FieldDescriptor& f, const FieldSpec& spec) {
    SCOPED_TRACE(f.full_name());
    EXPECT_EQ(f.name(), spec.name);
    EXPECT_EQ(f.number(), spec.number);
    EXPECT_EQ(f.label(), spec.label);
    EXPECT_EQ(f.type(), spec.type);
    // message_type() is meaningful only for message fields, hence the guard; the enum check below
    // is guarded likewise. The guard uses the expected type, so it relies on the type comparison
    // above.
    if (spec.type == kMsg) {
        EXPECT_EQ(f.message_type()->full_name(), kPackage + "." + spec.type_name);
    }
    if (spec.type == kEnum) {
        EXPECT_EQ(f.enum_type()->full_name(), kPackage + "." + spec.type_name);
    }
    // True only for a default written in the schema. An optional int32 without one still reads as
    // 0 but counts as having none, whereas cyclic, declared with false, counts as having one.
    EXPECT_EQ(f.has_default_value(), spec.default_text != nullptr);
    // Both conditions are needed: a null text cannot be compared, and a missing default has
    // already been reported above.
    if (spec.default_text != nullptr && f.has_default_value()) {
        EXPECT_EQ(default_text(f), spec.default_text);
    }
    // Unpacked is the proto2 default, in which each repeated value carries its own tag: two prf
    // values take two tags with 8 bytes each. Packing would change the bytes written.
    EXPECT_FALSE(f.is_packed());
    // Catches an explicit packed=false too, which is_packed() alone would not show.
    EXPECT_FALSE(f.options().has_packed());
    EXPECT_EQ(f.options().ByteSizeLong(), 0u) << "field options";
    // Together with the oneof count in check_message, this holds the schema to plain fields.
    EXPECT_EQ(f.containing_oneof(), nullptr);
    EXPECT_FALSE(f.is_extension());
}

// Checks a message's own properties first, then its fields and enums. The counts that must be zero
// catch constructs for which the table has no column.
void check_message(const google::protobuf::Descriptor& m, const MessageSpec& spec) {
    SCOPED_TRACE(m.full_name());
    EXPECT_EQ(m.full_name(), kPackage + "." + spec.name);
    EXPECT_EQ(m.options().ByteSizeLong(), 0u) << "message options";
    // Messages stand side by side in a file instead of nesting: StaggeredPRT, for example, is a
    // separate entry before PulseSequence.
    EXPECT_EQ(m.nested_type_count(), 0);
    EXPECT_EQ(m.extension_range_count(), 0);
    EXPECT_EQ(m.extension_count(), 0);
    EXPECT_EQ(m.oneof_decl_count(), 0);
    // Gaps in the numbering, such as 4 and 5 in DataDescriptor, are therefore expected without a
    // reserved statement.
    EXPECT_EQ(m.reserved_range_count(), 0);
    EXPECT_EQ(m.reserved_name_count(), 0);
    // Without this stop, a message with more fields than the table would index past the end of
    // spec.fields.
    ASSERT_EQ(static_cast<std::size_t>(m.field_count()), spec.fields.size());
    // field(i) counts in declaration order, not by field number, so the rows must follow the
    // .proto text.
    for (int i = 0; i < m.field_count(); ++i) check_field(*m.field(i), spec.fields[i]);
    ASSERT_EQ(static_cast<std::size_t>(m.enum_type_count()), spec.enums.size());
    for (int i = 0; i < m.enum_type_count(); ++i) check_enum(*m.enum_type(i), spec.enums[i]);
}

} // namespace

// Assertions in this body end the whole test, unlike those in the helpers, so a missing file or a
// wrong import count leaves the later files unchecked.
TEST(SchemaDescriptor, FilesMatchThePublishedTables) {
    // Guards the table itself: a row dropped by mistake would otherwise just mean one file fewer
    // is checked.
    ASSERT_EQ(schema().size(), 22u);
    // Filled from the first file and then compared with each later one, so the test demands a
    // common value without fixing what it is.
    std::string java_package;
    for (const auto& spec : schema()) {
        SCOPED_TRACE(spec.file);
        const FileDescriptor* file = find_file(spec.file);
        ASSERT_NE(file, nullptr) << "not registered";
        EXPECT_EQ(file->package(), kPackage);
        EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO2);
        EXPECT_EQ(file->service_count(), 0);
        EXPECT_EQ(file->extension_count(), 0);
        // Enum values are scoped to what encloses their enum. Two enums here have an UNKNOWN_TYPE
        // value, in DataBuffer and DataDescriptor, which would clash at file level in one package.
        EXPECT_EQ(file->enum_type_count(), 0) << "enums belong inside their messages";

        ASSERT_EQ(static_cast<std::size_t>(file->dependency_count()), spec.imports.size());
        for (int i = 0; i < file->dependency_count(); ++i) {
            EXPECT_EQ(file->dependency(i)->name(), spec.imports[i]);
        }
        // Public and weak imports also count as dependencies above, so these checks are what tells
        // them from plain ones.
        EXPECT_EQ(file->public_dependency_count(), 0);
        EXPECT_EQ(file->weak_dependency_count(), 0);

        // java_package everywhere, one value; java_outer_classname only in
        // volume.proto; nothing else.
        FileOptions options = file->options();
        ASSERT_TRUE(options.has_java_package());
        if (java_package.empty()) java_package = options.java_package();
        EXPECT_EQ(options.java_package(), java_package);
        const bool is_volume = std::string(spec.file) == "volume.proto";
        // Checked in both directions: volume.proto must have the option, and each other file must
        // lack it.
        EXPECT_EQ(options.has_java_outer_classname(), is_volume);
        if (is_volume) {
            EXPECT_EQ(options.java_outer_classname(), "MessageVolume");
        }
        // Works on the copy, as the descriptor's own options are const. With the two expected
        // options cleared, anything left over shows up as a size above 0.
        options.clear_java_package();
        options.clear_java_outer_classname();
        EXPECT_EQ(options.ByteSizeLong(), 0u) << "other file options: " << options.ShortDebugString();

        // A file may hold several messages, as comp_pulse_sequence.proto does with two, and they
        // are matched by position as well.
        ASSERT_EQ(static_cast<std::size_t>(file->message_type_count()), spec.messages.size());
        for (int i = 0; i < file->message_type_count(); ++i) {
            check_message(*file->message_type(i), spec.messages[i]);
        }
    }
    // Files that all carried an empty java_package would agree with each other, so the shared
    // value is also required to hold some text.
    EXPECT_FALSE(java_package.empty());
}
