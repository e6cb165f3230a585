// Wire bytes, defaults, presence and initialization of the volume message
// classes, checked against hand-written byte vectors.
// SPDX-License-Identifier: LicenseRef-Ostrane

#include <ostrane/volmsg/volume.pb.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "hex.hpp"

namespace pb = tzk::pb::input;
using google::protobuf::Message;
using volmsg_test::bytes_from_hex;
using volmsg_test::hex_of;

namespace {

// Sets the location and tower height, which is enough for a Radar to count as initialized. Name,
// manufacturer, model and radar ids stay unset, so a caller can start from this complete base and
// clear or add the one thing its case is about.
void fill_radar(pb::Radar* radar) {
    auto* loc = radar->mutable_location();
    loc->set_latitude(46.5);
    loc->set_longitude(6.6);
    loc->set_altitude(420);
    radar->set_tower_height(12);
}

// Leaves cyclic unset on purpose of completeness: the six values here satisfy IsInitialized
// without it, as the complete scale in a ray's config shows. The cyclic case sets it on top.
void fill_linear_scale(pb::LinearDataScale* s) {
    s->set_under_threshold(0);
    s->set_not_scanned(65535);
    s->set_offset(-32);
    s->set_step(0.5);
    s->set_min_value(1);
    s->set_max_value(65534);
}

// The partial form skips the check for required fields, so a message that lacks some can still be
// encoded. Most encode cases and the Volume without a tower height depend on that.
std::string serialized(const Message& m) {
    std::string out;
    EXPECT_TRUE(m.SerializePartialToString(&out));
    return out;
}

// One row of the encoding table. The text in hex is compared as a string with the result of
// hex_of, so its spacing and lower-case digits have to match that output as well as its values.
struct EncodeCase {
    const char* name;
    std::function<std::unique_ptr<Message>()> build;
    const char* hex;
};

// Hides the concrete type behind Message so that one table can hold cases of different classes.
// Callers name M explicitly because it cannot be deduced from a lambda; the generic lambda's auto&
// then becomes M&.
template <class M>
std::function<std::unique_ptr<Message>()> build(std::function<void(M&)> fill) {
    // Captures fill by copy, since the parameter is gone by the time the table loop calls the
    // factory. Each call builds a new message, so no state passes between cases.
    return [fill] {
        auto m = std::make_unique<M>();
        fill(*m);
        return std::unique_ptr<Message>(std::move(m));
    };
}

} // namespace

// A key byte is the field number times 8 plus the wire type: 0x18 is field 3 as a varint, 0x4a is
// field 9 with a length. Index -1 takes ten bytes because a negative int32 is sign-extended to 64
// bits before it is written as a varint.
TEST(WireFormat, EncodesTheDocumentedBytes) {
    const EncodeCase cases[] = {
        {"time zero is still written", build<pb::Time>([](auto& t) {
             // Presence decides what is written, not the value: an explicit zero still yields key
             // 08 or 10 followed by 00.
             t.set_esec(0);
             t.set_usec(0);
         }),
         "08 00 10 00"},
        {"uuid halves in zigzag", build<pb::UUID>([](auto& u) {
             // Zigzag maps -1 to 1 and 1 to 2, which keeps small negative numbers short. The least
             // significant half is field 1 and gives 08 01; the other is field 2 and gives 10 02.
             u.set_least_significant_bits(-1);
             u.set_most_significant_bits(1);
         }),
         "08 01 10 02"},
        {"ray index -1 as ten-byte varint", build<pb::Ray>([](auto& r) { r.set_index(-1); }),
         "18 ff ff ff ff ff ff ff ff ff 01"},
        {"prf unpacked, one key per value", build<pb::PulseSequence>([](auto& p) {
             // Key 11 is field 2 with a fixed 64-bit value, repeated before both doubles. 1000.0
             // is 0x408f400000000000, sent low byte first as 00 00 00 00 00 40 8f 40.
             p.add_prf(1000.0);
             p.add_prf(500.0);
         }),
         "11 00 00 00 00 00 40 8f 40 11 00 00 00 00 00 40 7f 40"},
        {"prt unpacked", build<pb::PulseSequence>([](auto& p) { p.add_prt(0.001); }),
         "19 fc a9 f1 d2 4d 62 50 3f"},
        {"new data buffer is empty", build<pb::DataBuffer>([](auto&) {}), ""},
        {"set endian is written even at its default",
         build<pb::DataBuffer>([](auto& b) { b.set_endian(pb::DataBuffer::LITTLE); }), "08 01"},
        {"data type alone",
         build<pb::DataDescriptor>([](auto& d) { d.set_data_type(pb::DataDescriptor::REFLECTIVITY); }),
         "10 02"},
        {"empty scale is a zero-length field 9",
         build<pb::DataDescriptor>([](auto& d) { d.mutable_scale(); }), "4a 00"},
        {"empty step scale", build<pb::StepScale>([](auto&) {}), ""},
        {"empty angular interval", build<pb::AngInterval>([](auto&) {}), ""},
        {"empty calibration", build<pb::Calibration>([](auto&) {}), ""},
        {"unset enum defaults are not written",
         build<pb::PulseDefinition>([](auto& p) { p.set_pulse_width(0); }), "11 00 00 00 00 00 00 00 00"},
        {"fields go out in number order, not in the order set", build<pb::Radar>([](auto& r) {
             // The model is set first but is field 6 (key 32), so it follows the name, field 4
             // (key 22).
             r.set_model("b");
             r.set_name("a");
         }),
         "22 01 61 32 01 62"},
        {"each range run is its own field 2", build<pb::RangeMask>([](auto& m) {
             // Both runs are a nested message of two bytes: 12 02 opens it, then 18 0a is count 10
             // and 18 14 is count 20.
             m.add_range()->set_count(10);
             m.add_range()->set_count(20);
         }),
         "12 02 18 0a 12 02 18 14"},
        {"set cyclic false is written", build<pb::LinearDataScale>([](auto& s) { s.set_cyclic(false); }),
         "38 00"},
        {"volume name set to empty is written", build<pb::Volume>([](auto& v) { v.set_name(""); }), "12 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = c.build();
        EXPECT_EQ(hex_of(serialized(*m)), c.hex);
        // The size calculation is a separate path from writing the bytes, and serialization relies
        // on it for its buffer and for nested lengths. An empty hex text expects 0.
        EXPECT_EQ(m->ByteSizeLong(), bytes_from_hex(c.hex).size());
    }
}

namespace {

// One row of the parsing table: in_hex is parsed into the message from make, check inspects the
// result, and the message is then written again. The two hex texts differ where writing normalizes
// the input, such as packed values or the position of unknown fields.
struct ParseCase {
    const char* name;
    std::function<std::unique_ptr<Message>()> make;
    const char* in_hex;
    const char* out_hex; // after parse and serialize again
    std::function<void(const Message&)> check;
};

template <class M>
std::function<std::unique_ptr<Message>()> empty() {
    return [] { return std::unique_ptr<Message>(std::make_unique<M>()); };
}

// Restores the concrete type for the callback. The cast is to a reference, so a row whose make and
// check name different classes throws std::bad_cast instead of reading the wrong type.
template <class M>
std::function<void(const Message&)> check(std::function<void(const M&)> f) {
    return [f](const Message& m) { f(dynamic_cast<const M&>(m)); };
}

} // namespace

TEST(WireFormat, ParsesAndKeepsWhatItDoesNotKnow) {
    const ParseCase cases[] = {
        {"packed prf is accepted and written back unpacked", empty<pb::PulseSequence>(),
         "12 10 00 00 00 00 00 40 8f 40 00 00 00 00 00 40 7f 40",
         "11 00 00 00 00 00 40 8f 40 11 00 00 00 00 00 40 7f 40", check<pb::PulseSequence>([](const auto& p) {
             // The input's 12 10 is field 2 as one block of 16 bytes, thus two doubles. A failed
             // ASSERT leaves just this lambda: it guards the indexed reads below, and the loop
             // still compares the bytes.
             ASSERT_EQ(p.prf_size(), 2);
             EXPECT_EQ(p.prf(0), 1000.0);
             EXPECT_EQ(p.prf(1), 500.0);
         })},
        {"radar field 1 kept and written after the known fields", empty<pb::Radar>(),
         "08 05 19 00 00 00 00 00 00 24 40", "19 00 00 00 00 00 00 24 40 08 05",
         check<pb::Radar>([](const auto& r) {
             // Input 08 05 is field 1 with value 5, and key 19 is the tower height in field 3. The
             // unknown field comes first in the input but last in the output.
             EXPECT_EQ(r.tower_height(), 10.0);
             EXPECT_EQ(r.GetReflection()->GetUnknownFields(r).field_count(), 1);
         })},
        {"undeclared data type 35 stays unknown", empty<pb::DataDescriptor>(), "10 23 42 01 78",
         "42 01 78 10 23", check<pb::DataDescriptor>([](const auto& d) {
             // Hex 23 is 35, one past the last declared data type, so the parser moves the field
             // to the unknown set instead of storing it. The getter falls back to its default,
             // while the label in field 8 is read normally.
             EXPECT_FALSE(d.has_data_type());
             EXPECT_EQ(d.data_type(), pb::DataDescriptor::UNKNOWN_TYPE);
             EXPECT_EQ(d.label(), "x");
         })},
        {"negative data type stays unknown", empty<pb::DataDescriptor>(), "10 ff ff ff ff ff ff ff ff ff 01",
         "10 ff ff ff ff ff ff ff ff ff 01",
         check<pb::DataDescriptor>([](const auto& d) { EXPECT_FALSE(d.has_data_type()); })},
        {"endian 3 stays unknown", empty<pb::DataBuffer>(), "08 03", "08 03",
         check<pb::DataBuffer>([](const auto& b) {
             // LITTLE is what the getter returns both for an unset field and for one set to it, so
             // has_endian is needed to tell that the value 3 was not stored.
             EXPECT_FALSE(b.has_endian());
             EXPECT_EQ(b.endian(), pb::DataBuffer::LITTLE);
         })},
        {"uuid zigzag decodes", empty<pb::UUID>(), "08 01 10 02", "08 01 10 02",
         check<pb::UUID>([](const auto& u) {
             EXPECT_EQ(u.least_significant_bits(), -1);
             EXPECT_EQ(u.most_significant_bits(), 1);
         })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = c.make();
        // Partial parsing keeps absent required fields from failing a row. This ASSERT is in the
        // test body, so a failure here ends the test and skips the remaining rows.
        ASSERT_TRUE(m->ParsePartialFromString(bytes_from_hex(c.in_hex)));
        c.check(*m);
        EXPECT_EQ(hex_of(serialized(*m)), c.out_hex);
    }
}

TEST(WireFormat, VolumeRoundTripIsByteExactWithUnknownFields) {
    pb::Volume v;
    fill_radar(v.mutable_radar());
    v.set_name("vol");
    for (int i : {0, 1, 2}) {
        auto* s = v.add_sweep();
        s->set_index(i);
        // The indices are deliberately unsorted, so the checks below would notice rays being
        // reordered by value.
        for (int r : {7, 3, 5}) s->add_ray()->set_index(r);
    }
    // Field 15 of Volume and field 20 of a Sweep are not declared.
    std::string bytes = serialized(v) + bytes_from_hex("78 2a");
    pb::Volume parsed;
    // Appending raw bytes works because a top-level message has no length or end mark. 78 2a reads
    // as field 15, value 42. The checking parse succeeds since the radar and the sweep indices
    // meet the required fields.
    ASSERT_TRUE(parsed.ParseFromString(bytes));
    // Adds an unknown field one level down, in the middle sweep. It takes three bytes (a0 01 for
    // the key, 09 for the value), so that sweep's length prefix has to grow with it.
    parsed.mutable_sweep(1)->GetReflection()->MutableUnknownFields(parsed.mutable_sweep(1))->AddVarint(20, 9);
    const std::string once = serialized(parsed);

    pb::Volume again;
    ASSERT_TRUE(again.ParseFromString(once));
    // Compared with once, not with bytes, because bytes was made before field 20 was added. This
    // equality is also what covers the sweep's unknown field.
    EXPECT_EQ(hex_of(serialized(again)), hex_of(once));
    ASSERT_EQ(again.sweep_size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(again.sweep(i).index(), i);
        ASSERT_EQ(again.sweep(i).ray_size(), 3);
        EXPECT_EQ(again.sweep(i).ray(0).index(), 7);
        EXPECT_EQ(again.sweep(i).ray(1).index(), 3);
        EXPECT_EQ(again.sweep(i).ray(2).index(), 5);
    }
    // Unknown fields belong to the message they were found in, so the Volume counts its field 15
    // alone and the sweep's field 20 does not make this 2.
    EXPECT_EQ(again.GetReflection()->GetUnknownFields(again).field_count(), 1);
}

TEST(Defaults, UnsetFieldsReadTheirDeclaredDefaults) {
    pb::Radar radar;
    EXPECT_EQ(radar.name(), "UNKNOWN");
    EXPECT_EQ(radar.manufacturer(), "UNKNOWN");
    EXPECT_EQ(radar.model(), "UNKNOWN");
    // Reading a default must not mark the field as present.
    EXPECT_FALSE(radar.has_name() || radar.has_manufacturer() || radar.has_model());

    pb::Volume volume;
    EXPECT_EQ(volume.name(), "DEFAULT");
    EXPECT_FALSE(volume.has_name());

    pb::Ray ray;
    // An unset index reads like one explicitly set to -1; has_index separates the two.
    EXPECT_EQ(ray.index(), -1);

    pb::DataBuffer buf;
    EXPECT_EQ(buf.endian(), pb::DataBuffer::LITTLE);
    EXPECT_EQ(buf.type(), pb::DataBuffer::UINT16);
    EXPECT_EQ(buf.compression(), pb::DataBuffer::NONE);
    EXPECT_FALSE(buf.has_endian() || buf.has_type() || buf.has_compression());

    EXPECT_EQ(pb::PulseDefinition().tx_polarization(), pb::PulseDefinition::HORIZONTAL);
    EXPECT_EQ(pb::PulseDefinition().rx_polarization(), pb::PulseDefinition::HORIZONTAL);
    EXPECT_EQ(pb::PulseSequence().type(), pb::PulseSequence::PRF);
    EXPECT_EQ(pb::SweepConfig().type(), pb::SweepConfig::PPI);
    EXPECT_EQ(pb::DataScale().type(), pb::DataScale::LINEAR);
    EXPECT_EQ(pb::DataDescriptor().data_type(), pb::DataDescriptor::UNKNOWN_TYPE);
    EXPECT_EQ(pb::DataDescriptor().data_unit(), pb::DataDescriptor::UNKNOWN_UNIT);
    EXPECT_FALSE(pb::LinearDataScale().cyclic());
}

TEST(Defaults, ClearReturnsFieldsToDefaultsAndDropsUnknownFields) {
    pb::Radar radar;
    // Field 1 is not declared in Radar, so this seeds one unknown field. The partial parse is
    // needed because the location and tower height are absent.
    ASSERT_TRUE(radar.ParsePartialFromString(bytes_from_hex("08 05")));
    radar.set_name("Bern");
    radar.add_radar_id()->set_type("RADAR");
    radar.Clear();
    EXPECT_EQ(radar.name(), "UNKNOWN");
    EXPECT_FALSE(radar.has_name());
    EXPECT_EQ(radar.radar_id_size(), 0);
    // Empty output covers what the getters above cannot show: the unknown field is gone too.
    EXPECT_EQ(serialized(radar), "");

    pb::Ray ray;
    ray.set_index(12);
    ray.Clear();
    // Clear goes back to the declared default of -1, not to zero.
    EXPECT_EQ(ray.index(), -1);
    EXPECT_FALSE(ray.has_index());
}

namespace {

struct InitCase {
    const char* name;
    std::function<std::unique_ptr<Message>()> build;
    bool initialized;
};

} // namespace

// IsInitialized descends into submessages that are present and into repeated elements. An optional
// submessage that is absent is not a gap: a Volume with just its radar passes, yet touching its
// start time without filling it fails.
TEST(Initialization, RequiredFieldsAreCheckedThroughTheWholeTree) {
    const InitCase cases[] = {
        {"time without fields", build<pb::Time>([](auto&) {}), false},
        {"time with esec only", build<pb::Time>([](auto& t) { t.set_esec(1); }), false},
        {"time with both", build<pb::Time>([](auto& t) {
             t.set_esec(1);
             t.set_usec(2);
         }),
         true},
        {"uuid with one half", build<pb::UUID>([](auto& u) { u.set_most_significant_bits(1); }), false},
        {"uuid with both halves", build<pb::UUID>([](auto& u) {
             u.set_most_significant_bits(1);
             u.set_least_significant_bits(2);
         }),
         true},
        {"radar with location and tower", build<pb::Radar>([](auto& r) { fill_radar(&r); }), true},
        {"radar id with type only", build<pb::Radar>([](auto& r) {
             fill_radar(&r);
             r.add_radar_id()->set_type("RADAR");
         }),
         false},
        {"radar id with type and id", build<pb::Radar>([](auto& r) {
             fill_radar(&r);
             auto* id = r.add_radar_id();
             id->set_type("RADAR");
             id->set_id("MLL");
         }),
         true},
        {"location without altitude", build<pb::Radar>([](auto& r) {
             fill_radar(&r);
             // Starts from a complete radar and removes one value, so the failure can come from
             // the altitude alone.
             r.mutable_location()->clear_altitude();
         }),
         false},
        {"new volume", build<pb::Volume>([](auto&) {}), false},
        {"volume with radar", build<pb::Volume>([](auto& v) { fill_radar(v.mutable_radar()); }), true},
        {"volume with a sweep without index", build<pb::Volume>([](auto& v) {
             fill_radar(v.mutable_radar());
             v.add_sweep();
         }),
         false},
        {"volume with half a start time", build<pb::Volume>([](auto& v) {
             fill_radar(v.mutable_radar());
             v.mutable_start_time()->set_esec(5);
         }),
         false},
        {"uuid half set inside volume", build<pb::Volume>([](auto& v) {
             fill_radar(v.mutable_radar());
             v.mutable_uuid()->set_least_significant_bits(1);
         }),
         false},
        {"ray with half a time deep in a sweep", build<pb::Volume>([](auto& v) {
             fill_radar(v.mutable_radar());
             auto* s = v.add_sweep();
             // Meets the sweep's own requirement, leaving the ray's half-filled time as the sole
             // gap. The ray's index is not required and can stay unset.
             s->set_index(0);
             s->add_ray()->mutable_start_time()->set_usec(1);
         }),
         false},
        {"linear scale without max value", build<pb::DataScale>([](auto& d) {
             fill_linear_scale(d.mutable_linear_scale());
             d.mutable_linear_scale()->clear_max_value();
         }),
         false},
        {"linear scale complete, cyclic set", build<pb::DataScale>([](auto& d) {
             fill_linear_scale(d.mutable_linear_scale());
             d.mutable_linear_scale()->set_cyclic(true);
         }),
         true},
        {"incomplete scale in a sweep moment", build<pb::Volume>([](auto& v) {
             fill_radar(v.mutable_radar());
             auto* s = v.add_sweep();
             s->set_index(0);
             s->add_sweep_moment()
                 ->mutable_moment_descriptor()
                 ->mutable_data_descriptor()
                 ->mutable_scale()
                 ->mutable_linear_scale()
                 ->set_step(1);
         }),
         false},
        {"incomplete scale listed by a sweep's ray config", build<pb::Volume>([](auto& v) {
             fill_radar(v.mutable_radar());
             auto* s = v.add_sweep();
             s->set_index(0);
             // Calling the mutable accessors is enough to create the whole chain; the empty linear
             // scale at its end is present and therefore checked.
             s->mutable_sweep_config()
                 ->mutable_ray_config()
                 ->add_moment_descriptor()
                 ->mutable_data_descriptor()
                 ->mutable_scale()
                 ->mutable_linear_scale();
         }),
         false},
        {"incomplete scale listed by a ray's config", build<pb::Sweep>([](auto& s) {
             s.set_index(0);
             s.add_ray()
                 ->mutable_ray_config()
                 ->add_moment_descriptor()
                 ->mutable_data_descriptor()
                 ->mutable_scale()
                 ->mutable_linear_scale();
         }),
         false},
        {"complete scale listed by a ray's config", build<pb::Sweep>([](auto& s) {
             s.set_index(0);
             // Follows the same path as the case before but fills the scale, which shows that the
             // scale, and not another part of the chain, caused that failure.
             fill_linear_scale(s.add_ray()
                                   ->mutable_ray_config()
                                   ->add_moment_descriptor()
                                   ->mutable_data_descriptor()
                                   ->mutable_scale()
                                   ->mutable_linear_scale());
         }),
         true},
        {"messages without required fields", build<pb::RayConfig>([](auto& r) {
             // Creates empty submessages at several depths; being present is harmless where
             // nothing inside is required.
             r.mutable_pulse_sequence()->mutable_sprt();
             r.add_pulse_definition()->add_calibration();
             r.add_moment_descriptor()->mutable_range_mask()->add_range();
         }),
         true},
        {"empty data buffer", build<pb::DataBuffer>([](auto&) {}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.build()->IsInitialized(), c.initialized);
    }
}

TEST(Initialization, CheckingParseRejectsWhatPartialParseAccepts) {
    pb::Volume v;
    fill_radar(v.mutable_radar());
    // Removes one required field from an otherwise complete Volume, so both parses below see
    // well-formed bytes and differ just in the required-field check.
    v.mutable_radar()->clear_tower_height();
    const std::string bytes = serialized(v);

    pb::Volume checked;
    EXPECT_FALSE(checked.ParseFromString(bytes));
    pb::Volume partial;
    EXPECT_TRUE(partial.ParsePartialFromString(bytes));
    EXPECT_FALSE(partial.IsInitialized());
    // The 420 comes from fill_radar and shows that the data survives in a message that is still
    // incomplete.
    EXPECT_EQ(partial.radar().location().altitude(), 420);
}

namespace {

// Pairs the generated validity test of an enum with its descriptor. The count is also the first
// invalid number, as the loop assumes values that run from 0 without gaps.
struct EnumCase {
    const char* name;
    bool (*is_valid)(int);
    const google::protobuf::EnumDescriptor* (*descriptor)();
    int count;
};

} // namespace

TEST(Enums, ValidityTestsAcceptExactlyTheDeclaredValues) {
    const EnumCase cases[] = {
        {"DataScale_DataScaleType", pb::DataScale_DataScaleType_IsValid,
         pb::DataScale_DataScaleType_descriptor, 3},
        {"DataDescriptor_DataType", pb::DataDescriptor_DataType_IsValid,
         pb::DataDescriptor_DataType_descriptor, 35},
        {"DataDescriptor_DataUnit", pb::DataDescriptor_DataUnit_IsValid,
         pb::DataDescriptor_DataUnit_descriptor, 18},
        {"DataBuffer_Endianness", pb::DataBuffer_Endianness_IsValid, pb::DataBuffer_Endianness_descriptor, 3},
        {"DataBuffer_StorageType", pb::DataBuffer_StorageType_IsValid, pb::DataBuffer_StorageType_descriptor,
         3},
        {"DataBuffer_CompressionType", pb::DataBuffer_CompressionType_IsValid,
         pb::DataBuffer_CompressionType_descriptor, 3},
        {"PulseDefinition_PolarizationType", pb::PulseDefinition_PolarizationType_IsValid,
         pb::PulseDefinition_PolarizationType_descriptor, 5},
        {"PulseSequence_PulseSequenceType", pb::PulseSequence_PulseSequenceType_IsValid,
         pb::PulseSequence_PulseSequenceType_descriptor, 3},
        {"SweepConfig_SweepType", pb::SweepConfig_SweepType_IsValid, pb::SweepConfig_SweepType_descriptor, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.is_valid(-1));
        EXPECT_FALSE(c.is_valid(INT32_MIN));
        // With a count of 3, the values 0, 1 and 2 must pass while -1 and 3 fail. The descriptor
        // count then rules out further declared values outside that range, so adding an enum value
        // means updating its row.
        for (int v = 0; v < c.count; ++v) EXPECT_TRUE(c.is_valid(v)) << v;
        EXPECT_FALSE(c.is_valid(c.count));
        EXPECT_EQ(c.descriptor()->value_count(), c.count);
    }
    EXPECT_EQ(pb::DataDescriptor::DataType_MAX, pb::DataDescriptor::AZDR);
    EXPECT_EQ(pb::DataDescriptor::DataUnit_ARRAYSIZE, 18);
    EXPECT_EQ(pb::PulseDefinition::PolarizationType_Name(pb::PulseDefinition::UNKNOWN), "UNKNOWN");
}

TEST(EnumsDeathTest, SetterStopsOnAnUndeclaredValue) {
#ifdef NDEBUG
    // The setter's check is an assert, which NDEBUG removes; the statement would then not end the
    // process and the death test would fail.
    GTEST_SKIP() << "assertions are disabled in this build";
#else
    // The threadsafe style runs the test binary again for the child process instead of continuing
    // from a plain fork, which matters if other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    pb::DataBuffer buf;
    // 3 is the first undeclared Endianness. The pattern is matched against the child's error
    // output, where the assert prints the expression that failed; the parent's buf is not changed.
    EXPECT_DEATH(buf.set_endian(static_cast<pb::DataBuffer_Endianness>(3)), "DataBuffer_Endianness_IsValid");
#endif
}
