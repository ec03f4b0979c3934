// The compiled messages of the sensor client service: each plan holds what
// its tables say, and the compiled path gives the records, wire bytes and
// statuses of the general path, which a copy of the same tables takes.
#include "hix_idl_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "codec_test_util.h"
#include "hix_idl_decode.h"
#include "sns_client_api_v01.h"

namespace {

using codec_test::from_hex;
using codec_test::test_service;
using codec_test::to_hex;

// Plans are looked up by the address of this object's type table. Another table with equal
// contents gets none, as the last check of PlansHoldWhatTheTablesSay shows.
hix_idl_service_object* const kSvc = &SNS_CLIENT_SVC_hix_idl_service_object_v01;

// The service's messages: where the real object finds each, and the same
// message in a copy of its tables, which the codec does not recognise.
struct Message {
  const char* name;
  uint32_t kind;
  uint16_t id;       // in the service object
  // Also the message's index in the type table plus one: array_of looks up the plan at twin_id -
  // 1.
  uint16_t twin_id;  // in the copy
  uint32_t c_size;
  const char* tlvs;
};
const Message kMessages[] = {
    {"request", HIX_IDL_REQUEST, 0x20, 1, 1008, "01 70 04 E8 03 04 C1 10 80 ED 03"},
    {"response", HIX_IDL_RESPONSE, 0x20, 2, 32, "02 07 00 00 01 48 10 03 10 C4 11 02 1C"},
    {"report", HIX_IDL_INDICATION, 0x21, 3, 1016, "01 03 00 82 70 0C E8 03 04"},
    {"jumbo", HIX_IDL_INDICATION, 0x22, 4, 62016, "01 03 00 82 70 0C 30 F2 04"},
};

test_service& twin() {
  // Built on first use and kept for the whole run, so every comparison goes through the same copy.
  static test_service s({{1, 1008, kMessages[0].tlvs},
                         {2, 32, kMessages[1].tlvs},
                         {3, 1016, kMessages[2].tlvs},
                         {4, 62016, kMessages[3].tlvs}});
  return s;
}

// One element descriptor, read here from the format rather than by the codec.
struct Descriptor {
  uint32_t flags, offset, max = 1, count_distance = 0;
  const uint8_t* end;  // the next descriptor
};

Descriptor read_descriptor(const uint8_t* p) {
  Descriptor d;
  d.flags = *p++;
  if (d.flags & 0x08) {
    d.flags |= static_cast<uint32_t>(*p++) << 8;
    if (d.flags & 0x8000) d.flags |= static_cast<uint32_t>(*p++) << 16;
  }
  if (d.flags & 0x80) {
    d.offset = p[0] | p[1] << 8;
    p += 2;
  } else if (d.flags & 0x200) {
    d.offset = p[0] | p[1] << 8 | p[2] << 16;
    p += 3;
  } else {
    d.offset = *p++;
  }
  if (d.flags & 0x40) {
    if (d.flags & (0x20 | 0x4000)) {
      d.max = p[0] | p[1] << 8;
      p += (d.flags & 0x4000) ? 4 : 2;
    } else {
      d.max = *p++;
    }
  }
  if ((d.flags & 0x10) && !(d.flags & 0x100) && (d.flags & 7) != 6) d.count_distance = *p++;
  if (d.flags & 0x400000) p += 4;
  if ((d.flags & 7) == 7) p += 2;
  d.end = p;
  return d;
}

// A message's plan as the format derives it from the TLV list and the
// element descriptors, checked to be safe to follow: every offset inside
// the record, the types below 32 and each once, at most one byte array and
// no field in its tail.
struct Compiled {
  std::vector<hix_idl_tlv_plan> tlvs;
  hix_idl_message_plan plan{};
};

void compile(const hix_idl_type_table_object* table, uint32_t index, Compiled* out) {
  const hix_idl_message_table_entry& msg = table->messages[index];
  const uint32_t c_size = msg.c_size;
  hix_idl_message_plan& plan = out->plan;
  plan.table = table;
  plan.msg = &msg;
  plan.c_size = c_size;
  bool optional_seen = false;
  const uint8_t* entry = msg.tlvs;
  for (bool last = false; !last;) {
    hix_idl_tlv_plan t{};
    const uint8_t header = entry[0];
    last = header & 0x80;
    const bool optional = header & 0x40;
    t.type = optional ? entry[1] : header & 0x0f;
    t.distance = optional ? header & 0x0f : 0;
    t.element = entry + (optional ? 2 : 1);
    ASSERT_LT(t.type, 32);
    EXPECT_EQ(plan.slot[t.type], 0) << "type " << int{t.type} << " twice";
    plan.slot[t.type] = static_cast<uint8_t>(out->tlvs.size() + 1);
    optional_seen |= optional;
    if (!optional && !optional_seen) plan.mandatory |= 1u << t.type;

    const Descriptor d = read_descriptor(t.element);
    const uint32_t type_bits = d.flags & 7;
    t.offset = d.offset;
    t.has_presence = t.distance >= 1;
    if (t.has_presence) {
      t.presence = d.offset - t.distance;
      EXPECT_LT(t.presence, c_size);
    }
    if ((d.flags & 0x400000) == 0 && (d.flags & 0x3f50) == 0x50 && type_bits == 0) {
      t.shape = HIX_IDL_SHAPE_BYTES;
      t.width = (d.flags & 0x20) ? 2 : (d.flags & 0x4000) ? 4 : 1;
      t.max_count = d.max;
      t.count_offset = d.offset - d.count_distance;
      EXPECT_LE(t.count_offset + 4, c_size);
      EXPECT_LE(t.offset + t.max_count, c_size);
      EXPECT_EQ(plan.array, 0) << "a second array";
      plan.array = static_cast<uint8_t>(out->tlvs.size() + 1);
    } else if ((d.flags & 0x400144) == 0 && type_bits < 4) {
      t.shape = HIX_IDL_SHAPE_PLAIN;
      t.width = static_cast<uint8_t>(1u << type_bits);
      EXPECT_LE(t.offset + t.width, c_size);
    } else {
      t.shape = HIX_IDL_SHAPE_ELEMENT;
    }
    out->tlvs.push_back(t);
    entry = d.end;  // the next entry follows the descriptor
  }
  plan.tlvs = out->tlvs.data();
  plan.tlv_count = static_cast<uint32_t>(out->tlvs.size());
  if (plan.array == 0) return;
  // The array's tail ends at the next field after it, or at the record's end.
  std::vector<uint32_t> fields;
  for (const hix_idl_tlv_plan& t : out->tlvs) {
    fields.push_back(t.offset);
    if (t.has_presence) fields.push_back(t.presence);
    if (t.shape == HIX_IDL_SHAPE_BYTES) fields.push_back(t.count_offset);
  }
  hix_idl_tlv_plan& array = out->tlvs[plan.array - 1u];
  array.tail_end = c_size;
  for (uint32_t f : fields)
    if (f >= array.offset + array.max_count) array.tail_end = std::min(array.tail_end, f);
  for (uint32_t f : fields)
    EXPECT_FALSE(f > array.offset && f < array.tail_end) << "a field in a tail";
}

TEST(HixIdlPlanTest, PlansHoldWhatTheTablesSay) {
  const hix_idl_type_table_object* table = kSvc->type_table;
  for (uint32_t m = 0; m < 4; m++) {
    SCOPED_TRACE(kMessages[m].name);
    const hix_idl_message_plan* plan = hix_idl_plan_of(table, m);
    ASSERT_NE(plan, nullptr);
    Compiled expected;
    ASSERT_NO_FATAL_FAILURE(compile(table, m, &expected));
    EXPECT_EQ(plan->table, table);
    EXPECT_EQ(plan->msg, &table->messages[m]);
    EXPECT_EQ(plan->c_size, plan->msg->c_size);
    EXPECT_EQ(plan->mandatory, expected.plan.mandatory);
    EXPECT_EQ(plan->array, expected.plan.array);
    EXPECT_EQ(std::vector<uint8_t>(plan->slot, plan->slot + 32),
              std::vector<uint8_t>(expected.plan.slot, expected.plan.slot + 32));
    ASSERT_EQ(plan->tlv_count, expected.plan.tlv_count);
    for (uint32_t i = 0; i < plan->tlv_count; i++) {
      const hix_idl_tlv_plan& t = plan->tlvs[i];
      const hix_idl_tlv_plan& e = expected.tlvs[i];
      SCOPED_TRACE(i);
      EXPECT_EQ(t.element, e.element);
      EXPECT_EQ(t.type, e.type);
      EXPECT_EQ(t.distance, e.distance);
      EXPECT_EQ(t.has_presence, e.has_presence);
      EXPECT_EQ(t.presence, e.presence);
      EXPECT_EQ(t.offset, e.offset);
      EXPECT_EQ(t.shape, e.shape);
      EXPECT_EQ(t.width, e.width);
      EXPECT_EQ(t.max_count, e.max_count);
      EXPECT_EQ(t.count_offset, e.count_offset);
      EXPECT_EQ(t.tail_end, e.tail_end);
    }
  }
  // The id tables' entries resolved as the lookup resolves them.
  const hix_idl_plan_set* found = hix_idl_plan_set_of(table);
  ASSERT_NE(found, nullptr);
  const hix_idl_plan_set& set = *found;
  EXPECT_EQ(set.table, table);
  for (uint32_t kind = 0; kind < 3; kind++) {
    ASSERT_EQ(set.ids[kind], kSvc->message_id_tables[kind]);
    ASSERT_EQ(set.id_counts[kind], kSvc->message_counts[kind]);
    for (uint32_t i = 0; i < set.id_counts[kind]; i++) {
      const uint16_t ref = set.ids[kind][i].message_ref;
      EXPECT_EQ(set.id_plans[kind][i], hix_idl_plan_of(table->tables[ref >> 12], ref & 0xfff))
          << "kind " << kind << " entry " << i;
    }
  }
  EXPECT_EQ(hix_idl_plan_of(table, 4), nullptr);
  for (uint32_t m = 0; m < 4; m++)
    EXPECT_EQ(hix_idl_plan_of(&common_hix_idl_type_table_object_v01, m), nullptr);
  EXPECT_EQ(hix_idl_plan_of(twin().svc()->type_table, 0), nullptr);
}

// Bodies to decode: the fuzzer's seeds, a few built here, and mutations.
std::vector<std::vector<uint8_t>> seeds() {
  std::vector<std::vector<uint8_t>> out;
  for (const auto& f : std::filesystem::directory_iterator(VUM_CODEC_CORPUS_DIR)) {
    std::ifstream in(f.path(), std::ios::binary);
    out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const char* const kBuilt[] = {
      "01 08 00 01 02 03 04 05 06 07 08 02 05 00 03 00 AA BB CC",
      "02 05 00 03 00 AA BB CC 01 08 00 01 02 03 04 05 06 07 08 30 00 00",
      "02 04 00 00 00 00 00 10 08 00 01 02 03 04 05 06 07 08 11 04 00 01 00 00 00",
      "02 04 00 01 00 05 00",
      "01 05 00 03 00 AA BB CC 10 01 00 01",
      "01 02 00 E8 03",
  };
  for (const char* hex : kBuilt) out.push_back(from_hex(hex));
  // Payloads of each maximum and one byte more, after a client id or alone.
  for (uint32_t count : {1000u, 1001u, 62000u, 62001u}) {
    for (uint8_t type : {0x01, 0x02}) {
      std::vector<uint8_t> wire;
      if (type == 0x02) wire = from_hex("01 08 00 01 02 03 04 05 06 07 08");
      const uint32_t len = count + 2;
      for (uint32_t b : {uint32_t{type}, len & 0xff, len >> 8, count & 0xff, count >> 8})
        wire.push_back(static_cast<uint8_t>(b));
      wire.resize(wire.size() + count, 0x5a);
      out.push_back(wire);
    }
  }
  return out;
}

std::vector<uint8_t> mutate(std::vector<uint8_t> wire, std::mt19937& rng) {
  const int ops = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < ops; i++) {
    // An empty body gives 0, which avoids a modulo by zero; the cases that index a byte check for
    // emptiness themselves.
    const size_t at = wire.empty() ? 0 : rng() % wire.size();
    switch (rng() % 7) {
      case 0:
        if (!wire.empty()) wire[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
        break;
      case 1:
        if (!wire.empty()) wire[at] = static_cast<uint8_t>(rng());
        break;
      case 2:
        wire.resize(at);
        break;
      case 3: {  // a TLV of a small type, length and value
        // The insertion point can fall inside another TLV, so what follows may be read out of
        // step. Types go up to 0x13, covering the defined ones and a few undefined ones.
        const uint8_t len = static_cast<uint8_t>(rng() % 10);
        std::vector<uint8_t> tlv = {static_cast<uint8_t>(rng() % 0x14), len, 0};
        for (uint8_t k = 0; k < len; k++) tlv.push_back(static_cast<uint8_t>(rng()));
        wire.insert(wire.begin() + static_cast<ptrdiff_t>(at), tlv.begin(), tlv.end());
        break;
      }
      case 4:
        // Moves a byte by -2 to +2, wrapping at 8 bits, which brings lengths and counts just off
        // their right value.
        if (at + 1 < wire.size()) wire[at + 1] = static_cast<uint8_t>(wire[at + 1] + rng() % 5 - 2);
        break;
      case 5:
        wire.insert(wire.end(), wire.begin(), wire.begin() + static_cast<ptrdiff_t>(at));
        break;
      default:
        if (!wire.empty()) wire[at] = static_cast<uint8_t>(rng() % 0x20);
        break;
    }
  }
  return wire;
}

struct Decoded {
  int32_t status;
  std::vector<uint8_t> record;
};

Decoded decode(const hix_idl_service_object* svc, uint32_t kind, uint16_t id,
               const std::vector<uint8_t>& wire, uint32_t c_size,
               decltype(&hix_idl_message_decode) fn = hix_idl_message_decode) {
  // The 0xa5 fill makes bytes the decoder left alone tell apart from bytes it zeroed, which the
  // keep-tail checks depend on.
  Decoded d{0, std::vector<uint8_t>(c_size, 0xa5)};
  d.status =
      fn(svc, kind, id, wire.data(), static_cast<uint32_t>(wire.size()), d.record.data(), c_size);
  return d;
}

struct Encoded {
  int32_t status;
  uint32_t written;
  std::vector<uint8_t> out;
};

Encoded encode(const hix_idl_service_object* svc, uint32_t kind, uint16_t id,
               const std::vector<uint8_t>& record, uint32_t out_len) {
  // One byte more than the encoder is told about, and a preset written count. As callers compare
  // whole buffers, a stray write past out_len, or a different partial output after a failure,
  // shows up if just one path does it.
  Encoded e{0, 0xdeadbeef, std::vector<uint8_t>(out_len + 1, 0xa5)};
  e.status =
      hix_idl_message_encode(svc, kind, id, record.data(), static_cast<uint32_t>(record.size()),
                             e.out.data(), out_len, &e.written);
  return e;
}

// The byte array of a message with one: its offset, maximum and count field.
struct Array {
  uint32_t offset, max, count_offset;
};
Array array_of(const Message& m) {
  // Not checked for null: each entry of kMessages must have a plan.
  const hix_idl_message_plan* plan = hix_idl_plan_of(kSvc->type_table, m.twin_id - 1u);
  for (uint32_t i = 0; i < plan->tlv_count; i++) {
    const hix_idl_tlv_plan& t = plan->tlvs[i];
    if (t.shape == HIX_IDL_SHAPE_BYTES) return {t.offset, t.max_count, t.count_offset};
  }
  // A maximum of 0 tells the caller that the message, like the response, has no byte array.
  return {0, 0, 0};
}

TEST(HixIdlPlanTest, CompiledAndGeneralPathsAgree) {
  std::mt19937 rng(1234);
  const std::vector<std::vector<uint8_t>> bodies = seeds();
  for (const Message& m : kMessages) {
    SCOPED_TRACE(m.name);
    const int rounds = m.c_size > 10000 ? 300 : 3000;
    const Array array = array_of(m);
    for (int r = 0; r < rounds; r++) {
      const std::vector<uint8_t>& seed = bodies[rng() % bodies.size()];
      const std::vector<uint8_t> wire =
          r < static_cast<int>(bodies.size()) ? bodies[r] : mutate(seed, rng);
      const Decoded fast = decode(kSvc, m.kind, m.id, wire, m.c_size);
      const Decoded general = decode(twin().svc(), m.kind, m.twin_id, wire, m.c_size);
      ASSERT_EQ(fast.status, general.status)
          << to_hex(wire.data(), std::min<size_t>(wire.size(), 40));
      ASSERT_TRUE(fast.record == general.record)
          << to_hex(wire.data(), std::min<size_t>(wire.size(), 40));

      // Leaving the tail: the same but for array bytes past its count (any
      // of them when the decode failed), which stay as they were.
      Decoded kept = decode(kSvc, m.kind, m.id, wire, m.c_size, hix_idl_message_decode_keep_tail);
      ASSERT_EQ(kept.status, fast.status);
      if (array.max != 0) {
        const uint32_t count = codec_test::load32(fast.record, array.count_offset);
        for (uint32_t k = array.offset; k < array.offset + array.max; k++) {
          const bool tail = k >= array.offset + count || fast.status != HIX_IDL_NO_ERR;
          if (fast.status == HIX_IDL_NO_ERR && tail) {
            ASSERT_EQ(kept.record[k], 0xa5) << k;
          }
          if (kept.record[k] == fast.record[k]) continue;
          ASSERT_TRUE(tail && kept.record[k] == 0xa5 && fast.record[k] == 0) << k;
          kept.record[k] = 0;
        }
      }
      ASSERT_TRUE(kept.record == fast.record);

      // Encoding the record decoded, and the same with a field disturbed.
      std::vector<uint8_t> record = fast.record;
      if (rng() % 2)
        record[rng() % std::min<size_t>(40, record.size())] = static_cast<uint8_t>(rng() % 4);
      if (array.max != 0 && rng() % 4 == 0) {
        const uint32_t count = array.max - 2 + rng() % 4;
        std::memcpy(record.data() + array.count_offset, &count, 4);
      }
      uint32_t max_len = 0;
      ASSERT_EQ(hix_idl_get_max_message_len(kSvc, m.kind, m.id, &max_len), HIX_IDL_NO_ERR);
      const uint32_t out_len = rng() % 3 == 0 ? max_len : static_cast<uint32_t>(rng() % 40);
      const Encoded fast_out = encode(kSvc, m.kind, m.id, record, out_len);
      const Encoded general_out = encode(twin().svc(), m.kind, m.twin_id, record, out_len);
      ASSERT_EQ(fast_out.status, general_out.status) << out_len;
      ASSERT_EQ(fast_out.written, general_out.written);
      ASSERT_TRUE(fast_out.out == general_out.out) << out_len;
    }
  }
}

// Plans of what no message of the service has (a uint16 value, counts of 1
// and 4 bytes, a byte array whose TLV can outgrow its length field),
// compiled here for test messages and followed by the compiled coders
// directly: they give what the general path gives on the same tables.
TEST(HixIdlPlanTest, HandBuiltPlansAgreeWithTheGeneralPath) {
  // 1: uint16 at 0; bytes[16] at 8, 1-byte count at 4; optional uint16 at
  // 26, flag at 24. 2: bytes[8] at 8, 4-byte count at 4; optional uint8 at
  // 17, flag at 16. 3: bytes[65535] at 8, 2-byte count at 4.
  test_service s({{1, 28, "01 01 00 02 50 08 10 04 C2 10 01 1A"},
                  {2, 20, "01 58 40 08 08 00 00 00 04 C1 10 00 11"},
                  {3, 65544, "81 70 08 FF FF 04"}});
  std::vector<uint8_t> wide = from_hex("01 FF FF FD FF");
  wide.resize(wide.size() + 65533, 0x5a);
  struct Case {
    uint16_t id;
    std::vector<std::vector<uint8_t>> bodies;
    int rounds;
  };
  const Case kCases[] = {
      {1,
       {from_hex("01 02 00 34 12 02 04 00 03 AA BB CC 10 02 00 78 56"),
        from_hex("10 02 00 78 56 02 01 00 00 01 02 00 01 00"),
        from_hex("02 11 00 10 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 01 02 00 FF FF")},
       3000},
      {2,
       {from_hex("01 07 00 03 00 00 00 AA BB CC 10 01 00 5A"),
        from_hex("10 01 00 5A 01 0C 00 08 00 01 00 01 02 03 04 05 06 07 08")},
       3000},
      {3, {from_hex("01 05 00 03 00 AA BB CC"), wide}, 100},
  };
  std::mt19937 rng(4321);
  const hix_idl_type_table_object* table = s.svc()->type_table;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    Compiled compiled;
    ASSERT_NO_FATAL_FAILURE(compile(table, c.id - 1u, &compiled));
    const hix_idl_message_plan* plan = &compiled.plan;
    const hix_idl_tlv_plan& array = compiled.tlvs[plan->array - 1u];
    const uint32_t c_size = plan->c_size;
    for (int r = 0; r < c.rounds; r++) {
      const std::vector<uint8_t> wire = r < static_cast<int>(c.bodies.size())
                                            ? c.bodies[r]
                                            : mutate(c.bodies[rng() % c.bodies.size()], rng);
      const Decoded general = decode(s.svc(), HIX_IDL_INDICATION, c.id, wire, c_size);
      for (int keep_tail = 0; keep_tail < 2; keep_tail++) {
        Decoded fast{0, std::vector<uint8_t>(c_size, 0xa5)};
        fast.status =
            hix_idl_plan_decode(plan, HIX_IDL_INDICATION, wire.data(),
                                static_cast<uint32_t>(wire.size()), fast.record.data(), keep_tail);
        ASSERT_EQ(fast.status, general.status)
            << keep_tail << ": " << to_hex(wire.data(), std::min<size_t>(wire.size(), 40));
        // Kept, the array's bytes may stay as they were.
        for (uint32_t k = array.offset; keep_tail && k < array.offset + array.max_count; k++)
          if (fast.record[k] == 0xa5 && general.record[k] == 0) fast.record[k] = 0;
        ASSERT_TRUE(fast.record == general.record)
            << keep_tail << ": " << to_hex(wire.data(), std::min<size_t>(wire.size(), 40));
      }

      // Encoding the record decoded, with a field or the count disturbed.
      std::vector<uint8_t> record = general.record;
      if (rng() % 2)
        record[rng() % std::min<size_t>(32, record.size())] = static_cast<uint8_t>(rng() % 4);
      if (rng() % 4 == 0) {
        const uint32_t count = array.max_count - 2 + rng() % 4;
        std::memcpy(record.data() + array.count_offset, &count, 4);
      }
      const uint32_t out_len = rng() % 3 == 0 ? c_size + 16 : 1 + static_cast<uint32_t>(rng() % 40);
      Encoded fast{0, 0xdeadbeef, std::vector<uint8_t>(out_len + 1, 0xa5)};
      fast.status =
          hix_idl_plan_encode(plan, record.data(), fast.out.data(), out_len, &fast.written);
      const Encoded general_out = encode(s.svc(), HIX_IDL_INDICATION, c.id, record, out_len);
      ASSERT_EQ(fast.status, general_out.status) << out_len;
      ASSERT_EQ(fast.written, general_out.written);
      ASSERT_TRUE(fast.out == general_out.out) << out_len;
    }
  }
}

// Of the byte array, the keep-tail decode writes only the bytes it copies,
// and copies them once the array's TLV has passed the checks of its count.
TEST(HixIdlPlanTest, KeepTailWritesOnlyTheArrayBytesItCopies) {
  // The report indication: client id at 0, count at 8, payload[1000] at
  // 12, padding from 1012.
  const std::string kId = "01 08 00 01 02 03 04 05 06 07 08 ";
  std::string hundred = kId + "02 66 00 64 00";
  for (int i = 0; i < 100; i++) hundred += " 5A";
  struct Case {
    std::string wire;
    int32_t status;
    int copied;  // array bytes written
  };
  const Case kCases[] = {
      {hundred, HIX_IDL_NO_ERR, 100},
      {kId + "02 02 00 00 00", HIX_IDL_NO_ERR, 0},
      // Before the copy: the whole array is left.
      {kId, HIX_IDL_ERR_MANDATORY_TLV_MISSING, 0},
      {kId + "02 02 00 05 00", HIX_IDL_ERR_LENGTH_MISMATCH, 0},
      {"02 02 00 05 00 " + kId, HIX_IDL_ERR_LENGTH_MISMATCH, 0},
      {kId + "02 04 00 E9 03 AA BB", HIX_IDL_ERR_ARRAY_TOO_LONG, 0},
      {kId + "02 09 00 02 00 AA BB", HIX_IDL_ERR_LENGTH_MISMATCH, 0},
      {"01 07 00 01 02 03 04 05 06 07 02 04 00 02 00 AA BB", HIX_IDL_ERR_LENGTH_MISMATCH, 0},
      {"05 00 00 02 04 00 02 00 AA BB", HIX_IDL_ERR_UNEXPECTED_MANDATORY_TLV, 0},
      // After it: the bytes past the count are.
      {kId + "02 07 00 04 00 AA BB CC DD EE", HIX_IDL_ERR_LENGTH_MISMATCH, 4},
      {"02 04 00 02 00 AA BB 01 07 00 01 02 03 04 05 06 07", HIX_IDL_ERR_LENGTH_MISMATCH, 2},
      {kId + "02 04 00 02 00 AA BB 02 04 00 02 00 CC DD", HIX_IDL_ERR_TLV_REPEATED, 2},
      {kId + "02 04 00 02 00 AA BB 05 00 00", HIX_IDL_ERR_UNEXPECTED_MANDATORY_TLV, 2},
      {kId + "02 04 00 02 00 AA BB 10", HIX_IDL_ERR_LENGTH_MISMATCH, 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.wire.substr(0, 60));
    const std::vector<uint8_t> wire = from_hex(c.wire);
    const Decoded full = decode(kSvc, HIX_IDL_INDICATION, 0x21, wire, 1016);
    const Decoded kept =
        decode(kSvc, HIX_IDL_INDICATION, 0x21, wire, 1016, hix_idl_message_decode_keep_tail);
    ASSERT_EQ(full.status, c.status);
    ASSERT_EQ(kept.status, c.status);
    const auto array = kept.record.begin() + 12;
    EXPECT_TRUE(std::equal(kept.record.begin(), array + c.copied, full.record.begin()));
    EXPECT_EQ(std::count(array, array + c.copied, 0xa5), 0);  // no payload byte is a5
    EXPECT_EQ(std::count(array + c.copied, kept.record.begin() + 1012, 0xa5), 1000 - c.copied);
    EXPECT_EQ(std::count(full.record.begin() + 12 + c.copied, full.record.begin() + 1012, 0),
              1000 - c.copied);
    EXPECT_EQ(to_hex(kept.record.data() + 1012, 4), "00 00 00 00");  // padding
  }

  // A message without a plan is zero-filled whole.
  const std::vector<uint8_t> query = from_hex("02 04 00 00 00 00 00 10 03 00 01 00 7F");
  const Decoded general = decode(kSvc, HIX_IDL_RESPONSE, 0x1e, query, 8208);
  const Decoded general_kept =
      decode(kSvc, HIX_IDL_RESPONSE, 0x1e, query, 8208, hix_idl_message_decode_keep_tail);
  ASSERT_EQ(general.status, HIX_IDL_NO_ERR);
  EXPECT_EQ(general_kept.status, HIX_IDL_NO_ERR);
  EXPECT_TRUE(general_kept.record == general.record);
}

}  // namespace
