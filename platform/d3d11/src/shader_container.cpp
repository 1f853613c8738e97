// Reader and writer of the shader container (layout in d3d11/shader_container.h). The reader
// is the only place the device reads shader bytecode; every count, offset, string and enumerated
// value is checked against its section before use.
#include <d3d11/shader_container.h>

#include <cstring>
#include <set>

namespace d3d11::container {
namespace {

// ---- reading ---------------------------------------------------------------------------------------

class Reader {
 public:
  // Borrows the bytes and never copies them, so the memory must outlive the reader and those made
  // by sub. Offsets count from data, which makes them section-relative in a sub-reader.
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool u32(std::size_t at, std::uint32_t* out) const {
    // Testing at > size_ first keeps the subtraction from wrapping. With 10 bytes, a read at 7
    // finds 3 left and fails, leaving *out as it was. Bytes are combined low first, so neither
    // alignment nor the host's byte order matters.
    if (at > size_ || size_ - at < 4) return false;
    *out = std::uint32_t(data_[at]) | std::uint32_t(data_[at + 1]) << 8 | std::uint32_t(data_[at + 2]) << 16 |
           std::uint32_t(data_[at + 3]) << 24;
    return true;
  }
  bool u16(std::size_t at, std::uint16_t* out) const {
    if (at > size_ || size_ - at < 2) return false;
    *out = std::uint16_t(data_[at] | data_[at + 1] << 8);
    return true;
  }
  bool u8(std::size_t at, std::uint8_t* out) const {
    if (at >= size_) return false;
    *out = data_[at];
    return true;
  }
  // A NUL-terminated string starting at `at`, ending inside the reader.
  bool str(std::size_t at, std::string* out) const {
    if (at >= size_) return false;
    // The search stops at the end of this reader, so a string without its terminator fails and
    // does not run on into the next section.
    const void* end = std::memchr(data_ + at, 0, size_ - at);
    if (end == nullptr) return false;
    out->assign(reinterpret_cast<const char*>(data_ + at), static_cast<const std::uint8_t*>(end) - (data_ + at));
    return true;
  }
  // Makes no check itself. The caller must have shown that offset and size lie inside this reader,
  // as parse does for each table entry.
  Reader sub(std::size_t offset, std::size_t size) const { return Reader(data_ + offset, size); }
  std::size_t size() const { return size_; }
  const std::uint8_t* data() const { return data_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

// Returns false so that callers can write return fail(...). error may be null when nobody wants
// the reason.
bool fail(std::string* error, const char* why) {
  if (error) *error = why;
  return false;
}

// What a parse may build, bounded by the size of its input. Records may name any string of
// their section and constant buffers may name any run of the variable table, so without a bound
// a small container could decode to many gigabytes (every record naming one long string, every
// buffer copying the whole table). A container the writer made decodes to at most about four times its
// size; the budget allows eight times plus a little for tiny inputs.
class DecodeBudget {
 public:
  // A 1000-byte container may decode to 12096 bytes. The arithmetic is 64-bit so that the
  // multiplication does not wrap where size_t has 32 bits.
  explicit DecodeBudget(std::size_t inputSize) : left_(std::uint64_t(inputSize) * 8 + 4096) {}
  // Charges one decoded object of `bytes`; false once the budget is spent.
  bool take(std::uint64_t bytes) {
    if (bytes > left_) {
      // Emptying the budget makes the failure stick: a smaller object charged afterwards is
      // refused as well.
      left_ = 0;
      return false;
    }
    left_ -= bytes;
    return true;
  }

 private:
  std::uint64_t left_;
};

constexpr const char* kTooLarge = "decoded size exceeds the bound for the container's size";

// Records start after the u32 count; the table must fit before the section ends.
bool recordTable(const Reader& s, std::size_t at, std::uint32_t count, std::size_t recordSize) {
  if (at > s.size()) return false;
  // The product is formed in 64 bits, so a huge count cannot wrap to a small size. Once this
  // holds, the fixed fields of each record are known to be readable, which is why the loops below
  // ignore the results of u32, u16 and u8.
  return std::uint64_t(count) * recordSize <= s.size() - at;
}

bool readSignature(const Reader& s, std::vector<SignatureElement>* out, DecodeBudget& budget, std::string* error) {
  std::uint32_t count = 0;
  if (!s.u32(0, &count)) return fail(error, "signature section too short");
  if (!recordTable(s, 4, count, kSignatureRecordSize)) return fail(error, "signature records out of range");
  for (std::uint32_t i = 0; i < count; ++i) {
    // Records follow the 4-byte count directly, each with five 32-bit words and then four single
    // bytes.
    const std::size_t at = 4 + std::size_t(i) * kSignatureRecordSize;
    std::uint32_t name = 0, index = 0, sv = 0, type = 0, reg = 0;
    std::uint8_t mask = 0, rw = 0, stream = 0, precision = 0;
    s.u32(at, &name);
    s.u32(at + 4, &index);
    s.u32(at + 8, &sv);
    s.u32(at + 12, &type);
    s.u32(at + 16, &reg);
    s.u8(at + 20, &mask);
    s.u8(at + 21, &rw);
    s.u8(at + 22, &stream);
    s.u8(at + 23, &precision);
    SignatureElement e;
    // The name field is an offset from the start of the section, not from the string area, so
    // several records may share one string. That sharing is why each decoded copy is charged to
    // the budget.
    if (!s.str(name, &e.semanticName)) return fail(error, "signature name out of range");
    if (!budget.take(sizeof(SignatureElement) + e.semanticName.size())) return fail(error, kTooLarge);
    // Enumerated values are compared with the last known enumerator while they are still integers,
    // so the casts below produce only values within the enum's range.
    if (sv > D3D_NAME_INNER_COVERAGE) return fail(error, "signature system value unknown");
    if (type > D3D_REGISTER_COMPONENT_FLOAT32) return fail(error, "signature component type unknown");
    // Masks use one bit for each of the four register components, so 0xf is the largest.
    if (mask > 0xf || rw > 0xf) return fail(error, "signature mask out of range");
    e.semanticIndex = index;
    e.systemValue = D3D_NAME(sv);
    e.componentType = D3D_REGISTER_COMPONENT_TYPE(type);
    e.registerIndex = reg;
    e.mask = mask;
    e.readWriteMask = rw;
    e.stream = stream;
    e.minPrecision = precision;
    out->push_back(std::move(e));
  }
  return true;
}

bool readResources(const Reader& s, std::vector<BoundResource>* out, DecodeBudget& budget, std::string* error) {
  std::uint32_t count = 0;
  if (!s.u32(0, &count)) return fail(error, "resource section too short");
  if (!recordTable(s, 4, count, kResourceRecordSize)) return fail(error, "resource records out of range");
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = 4 + std::size_t(i) * kResourceRecordSize;
    std::uint32_t f[8];
    // f holds the record's eight words in file order: name, type, bind point, bind count, flags,
    // return type, dimension and sample count. resourceSection writes them in the same order.
    for (int k = 0; k < 8; ++k) s.u32(at + 4 * k, &f[k]);
    BoundResource r;
    if (!s.str(f[0], &r.name)) return fail(error, "resource name out of range");
    if (!budget.take(sizeof(BoundResource) + r.name.size())) return fail(error, kTooLarge);
    if (f[1] > D3D_SIT_UAV_RWSTRUCTURED_WITH_COUNTER) return fail(error, "resource type unknown");
    if (f[5] > D3D_RETURN_TYPE_CONTINUED) return fail(error, "resource return type unknown");
    if (f[6] > D3D_SRV_DIMENSION_BUFFEREX) return fail(error, "resource dimension unknown");
    r.type = D3D_SHADER_INPUT_TYPE(f[1]);
    r.bindPoint = f[2];
    r.bindCount = f[3];
    r.flags = f[4];
    r.returnType = D3D_RESOURCE_RETURN_TYPE(f[5]);
    r.dimension = D3D_SRV_DIMENSION(f[6]);
    r.numSamples = f[7];
    out->push_back(std::move(r));
  }
  return true;
}

bool readBuffers(const Reader& s, std::vector<ConstantBuffer>* out, DecodeBudget& budget, std::string* error) {
  std::uint32_t count = 0;
  if (!s.u32(0, &count)) return fail(error, "constant buffer section too short");
  if (!recordTable(s, 4, count, kBufferRecordSize)) return fail(error, "constant buffer records out of range");
  // The section holds the buffer records, then a second count with the variable records, then the
  // strings. The position of the variable table follows from the buffer count.
  const std::size_t variablesAt = 4 + std::size_t(count) * kBufferRecordSize;
  std::uint32_t variableCount = 0;
  if (!s.u32(variablesAt, &variableCount)) return fail(error, "variable count out of range");
  if (!recordTable(s, variablesAt + 4, variableCount, kVariableRecordSize))
    return fail(error, "variable records out of range");
  // Variables are decoded into one table first, because a buffer record only names a range of it.
  // The buffers copy their ranges in the second loop.
  std::vector<Variable> variables;
  for (std::uint32_t i = 0; i < variableCount; ++i) {
    const std::size_t at = variablesAt + 4 + std::size_t(i) * kVariableRecordSize;
    std::uint32_t f[6];
    for (int k = 0; k < 6; ++k) s.u32(at + 4 * k, &f[k]);
    std::uint16_t h[4];
    // The four 16-bit fields come after six 32-bit words, at record offsets 24, 26, 28 and 30.
    for (int k = 0; k < 4; ++k) s.u16(at + 24 + 2 * k, &h[k]);
    Variable v;
    if (!s.str(f[0], &v.name)) return fail(error, "variable name out of range");
    if (!budget.take(sizeof(Variable) + v.name.size())) return fail(error, kTooLarge);
    // The limit is what a signed 32-bit integer can hold, not the last enumerator as in the type
    // table.
    if (f[4] > 0x7fffffffu || f[5] > 0x7fffffffu) return fail(error, "variable type unknown");
    v.startOffset = f[1];
    v.size = f[2];
    v.flags = f[3];
    v.typeClass = D3D_SHADER_VARIABLE_CLASS(f[4]);
    v.type = D3D_SHADER_VARIABLE_TYPE(f[5]);
    v.rows = h[0];
    v.columns = h[1];
    v.elements = h[2];
    v.members = h[3];
    variables.push_back(std::move(v));
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = 4 + std::size_t(i) * kBufferRecordSize;
    std::uint32_t f[6];
    for (int k = 0; k < 6; ++k) s.u32(at + 4 * k, &f[k]);
    ConstantBuffer b;
    if (!s.str(f[0], &b.name)) return fail(error, "constant buffer name out of range");
    if (f[4] > D3D_CT_RESOURCE_BIND_INFO) return fail(error, "constant buffer type unknown");
    // The buffer's variables are a run of the variable table.
    if (std::uint64_t(f[3]) + f[2] > variables.size()) return fail(error, "constant buffer variables out of range");
    // Every buffer copies its run, so overlapping runs are charged once per copy.
    std::uint64_t copied = sizeof(ConstantBuffer) + b.name.size();
    // The range check above also shows that f[3] + f[2] fits in 32 bits, so the loop bound cannot
    // wrap. First 2 with count 3 covers variables 2, 3 and 4.
    for (std::uint32_t k = f[3]; k < f[3] + f[2]; ++k) copied += sizeof(Variable) + variables[k].name.size();
    if (!budget.take(copied)) return fail(error, kTooLarge);
    b.size = f[1];
    b.type = D3D_CBUFFER_TYPE(f[4]);
    b.flags = f[5];
    // Copied and not moved, since another buffer may name the same variables.
    b.variables.assign(variables.begin() + f[3], variables.begin() + f[3] + f[2]);
    out->push_back(std::move(b));
  }
  return true;
}

// Types and default values of the 'CBUF' variables (minor version 1). Types are materialised
// into every variable that uses them, so the total number of type nodes is bounded: a small
// section cannot describe an exponentially large tree.
constexpr std::uint64_t kMaxTypeNodes = 1u << 18;

// Needs the constant buffers already decoded: the section has one record per variable, in buffer
// order, and is matched to them by position alone. After the variable records come the types, the
// members, the default values and the strings.
bool readVariableTypes(const Reader& s, std::vector<ConstantBuffer>* buffers, std::string* error) {
  std::uint32_t variableCount = 0;
  if (!s.u32(0, &variableCount)) return fail(error, "variable type section too short");
  std::size_t expected = 0;
  for (const ConstantBuffer& b : *buffers) expected += b.variables.size();
  // A count that differs would attach types to the wrong variables. Without constant buffers the
  // expected count is 0.
  if (variableCount != expected) return fail(error, "variable types do not match the variables");
  if (!recordTable(s, 4, variableCount, kVariableTypeRecordSize)) return fail(error, "variable type records out of range");
  const std::size_t typesAt = 4 + std::size_t(variableCount) * kVariableTypeRecordSize;
  std::uint32_t typeCount = 0;
  if (!s.u32(typesAt, &typeCount)) return fail(error, "type count out of range");
  if (!recordTable(s, typesAt + 4, typeCount, kTypeRecordSize)) return fail(error, "type records out of range");
  const std::size_t membersAt = typesAt + 4 + std::size_t(typeCount) * kTypeRecordSize;
  std::uint32_t memberCount = 0;
  if (!s.u32(membersAt, &memberCount)) return fail(error, "member count out of range");
  if (!recordTable(s, membersAt + 4, memberCount, kMemberRecordSize)) return fail(error, "member records out of range");

  std::vector<VariableType> types;
  // nodes[i] is the size of type i's whole tree, itself included. A struct of two float4 members
  // counts 3.
  std::vector<std::uint64_t> nodes;
  std::uint64_t materialised = 0;  // nodes copied into the type table, over all types
  // typeCount was checked against the section size just above, so this reservation stays in
  // proportion to the input.
  types.reserve(typeCount);
  for (std::uint32_t i = 0; i < typeCount; ++i) {
    const std::size_t at = typesAt + 4 + std::size_t(i) * kTypeRecordSize;
    std::uint32_t f[9];
    for (int k = 0; k < 9; ++k) s.u32(at + 4 * k, &f[k]);
    VariableType t;
    if (!s.str(f[0], &t.name)) return fail(error, "type name out of range");
    if (f[1] > D3D_SVC_INTERFACE_POINTER || f[2] > D3D_SVT_MIN16UINT) return fail(error, "type class unknown");
    if (f[3] > 0xffff || f[4] > 0xffff) return fail(error, "type dimensions out of range");
    // Members of a type are a run of the member table. The check also guarantees that f[7] + m
    // below does not wrap.
    if (std::uint64_t(f[7]) + f[6] > memberCount) return fail(error, "type members out of range");
    t.typeClass = D3D_SHADER_VARIABLE_CLASS(f[1]);
    t.type = D3D_SHADER_VARIABLE_TYPE(f[2]);
    t.rows = f[3];
    t.columns = f[4];
    t.elements = f[5];
    t.offset = f[8];
    std::uint64_t count = 1;
    for (std::uint32_t m = 0; m < f[6]; ++m) {
      const std::size_t mat = membersAt + 4 + std::size_t(f[7] + m) * kMemberRecordSize;
      std::uint32_t name = 0, offset = 0, typeIndex = 0;
      s.u32(mat, &name);
      s.u32(mat + 4, &offset);
      s.u32(mat + 8, &typeIndex);
      // A member may only use a type that comes earlier in the table. This rules out cycles and
      // means that types[typeIndex] is already complete when copied. addType writes its records in
      // that order.
      if (typeIndex >= i) return fail(error, "member type out of order");
      count += nodes[typeIndex];
      // Tested before the copy is made. If each type holds two of the one before, the sizes run 1,
      // 3, 7 and so on; types 0 to 16 add up to 262125 nodes, within the limit of 262144, and type
      // 17 is refused at its first member.
      if (count > kMaxTypeNodes || materialised + count > kMaxTypeNodes) return fail(error, "type tree too large");
      TypeMember member;
      if (!s.str(name, &member.name)) return fail(error, "member name out of range");
      member.type = types[typeIndex];
      // The offset belongs to the member and not to the shared type. Two members may use the same
      // float4 record at offsets 0 and 16, so the copy's offset is replaced here.
      member.type.offset = offset;
      t.members.push_back(std::move(member));
    }
    types.push_back(std::move(t));
    nodes.push_back(count);
    materialised += count;
  }

  const std::size_t valuesAt = membersAt + 4 + std::size_t(memberCount) * kMemberRecordSize;
  // A second allowance of the same size, for the copies made into variables. Many variables may
  // name the same large type, and each of them gets its own tree.
  std::uint64_t budget = kMaxTypeNodes;
  // Runs on across buffers and is not reset for each one, as the records are numbered over all
  // variables.
  std::size_t index = 0;
  for (ConstantBuffer& b : *buffers) {
    for (Variable& v : b.variables) {
      const std::size_t at = 4 + index++ * kVariableTypeRecordSize;
      std::uint32_t typeIndex = 0, offset = 0, length = 0;
      s.u32(at, &typeIndex);
      s.u32(at + 4, &offset);
      s.u32(at + 8, &length);
      if (typeIndex >= typeCount) return fail(error, "variable type out of range");
      if (nodes[typeIndex] > budget) return fail(error, "type tree too large");
      budget -= nodes[typeIndex];
      // Length 0 means no default value, and the offset is then ignored.
      if (length > 0) {
        // A default must start after the tables. The offset is compared with the size first so
        // that the subtraction cannot wrap.
        if (offset < valuesAt || offset > s.size() || length > s.size() - offset)
          return fail(error, "default value out of range");
        v.defaultValue.assign(s.data() + offset, s.data() + offset + length);
      }
      v.typeInfo = types[typeIndex];
    }
  }
  return true;
}

// size must have room for three values. If the section ends early the first ones may already be
// written; parse discards its partial result in that case.
bool readThreadGroup(const Reader& s, std::uint32_t* size, std::string* error) {
  for (int k = 0; k < 3; ++k)
    if (!s.u32(std::size_t(4 * k), &size[k])) return fail(error, "thread-group section too short");
  return true;
}

// ---- writing ---------------------------------------------------------------------------------------

class Writer {
 public:
  void u32(std::uint32_t v) {
    // Low byte first, the order Reader expects: 0x01020304 becomes 04 03 02 01.
    for (int i = 0; i < 4; ++i) bytes.push_back(std::uint8_t(v >> (8 * i)));
  }
  void u16(std::uint16_t v) {
    bytes.push_back(std::uint8_t(v));
    bytes.push_back(std::uint8_t(v >> 8));
  }
  void u8(std::uint8_t v) { bytes.push_back(v); }
  std::vector<std::uint8_t> bytes;
};

// Strings of one section, placed after its records.
class StringArea {
 public:
  // start is the number of section bytes that precede the text. add returns final offsets on that
  // basis, so a caller must have written exactly that many bytes when it calls appendTo.
  explicit StringArea(std::size_t start) : start_(start) {}
  std::uint32_t add(const std::string& s) {
    // Equal strings are stored again each time they are added; there is no sharing.
    const auto at = std::uint32_t(start_ + text_.size());
    text_.insert(text_.end(), s.begin(), s.end());
    text_.push_back(0);
    return at;
  }
  void appendTo(Writer& w) const { w.bytes.insert(w.bytes.end(), text_.begin(), text_.end()); }

 private:
  std::size_t start_;
  std::vector<std::uint8_t> text_;
};

std::vector<std::uint8_t> signatureSection(const std::vector<SignatureElement>& elements) {
  Writer w;
  // The string offsets depend on each element taking exactly kSignatureRecordSize bytes, here five
  // words and four bytes. A new field needs a change to the constant, this loop and readSignature
  // together.
  StringArea strings(4 + elements.size() * kSignatureRecordSize);
  w.u32(std::uint32_t(elements.size()));
  for (const SignatureElement& e : elements) {
    w.u32(strings.add(e.semanticName));
    w.u32(e.semanticIndex);
    w.u32(std::uint32_t(e.systemValue));
    w.u32(std::uint32_t(e.componentType));
    w.u32(e.registerIndex);
    w.u8(e.mask);
    w.u8(e.readWriteMask);
    w.u8(e.stream);
    w.u8(e.minPrecision);
  }
  strings.appendTo(w);
  return w.bytes;
}

std::vector<std::uint8_t> resourceSection(const std::vector<BoundResource>& resources) {
  Writer w;
  // Eight words are written per resource, and the strings start right behind the last record.
  StringArea strings(4 + resources.size() * kResourceRecordSize);
  w.u32(std::uint32_t(resources.size()));
  for (const BoundResource& r : resources) {
    w.u32(strings.add(r.name));
    w.u32(std::uint32_t(r.type));
    w.u32(r.bindPoint);
    w.u32(r.bindCount);
    w.u32(r.flags);
    w.u32(std::uint32_t(r.returnType));
    w.u32(std::uint32_t(r.dimension));
    w.u32(r.numSamples);
  }
  strings.appendTo(w);
  return w.bytes;
}

std::vector<std::uint8_t> bufferSection(const std::vector<ConstantBuffer>& buffers) {
  std::size_t variableCount = 0;
  for (const ConstantBuffer& b : buffers) variableCount += b.variables.size();
  Writer w;
  // Both tables and both counts precede the strings, so the variables are counted before the first
  // name is added.
  StringArea strings(4 + buffers.size() * kBufferRecordSize + 4 + variableCount * kVariableRecordSize);
  w.u32(std::uint32_t(buffers.size()));
  // Index of a buffer's first variable in the shared table. Buffers with 3 and 2 variables get 0
  // and 3, which works because the second loop writes the variables in the same order.
  std::uint32_t first = 0;
  for (const ConstantBuffer& b : buffers) {
    w.u32(strings.add(b.name));
    w.u32(b.size);
    w.u32(std::uint32_t(b.variables.size()));
    w.u32(first);
    w.u32(std::uint32_t(b.type));
    w.u32(b.flags);
    first += std::uint32_t(b.variables.size());
  }
  w.u32(std::uint32_t(variableCount));
  for (const ConstantBuffer& b : buffers) {
    for (const Variable& v : b.variables) {
      w.u32(strings.add(v.name));
      w.u32(v.startOffset);
      w.u32(v.size);
      w.u32(v.flags);
      w.u32(std::uint32_t(v.typeClass));
      w.u32(std::uint32_t(v.type));
      w.u16(v.rows);
      w.u16(v.columns);
      w.u16(v.elements);
      w.u16(v.members);
    }
  }
  strings.appendTo(w);
  return w.bytes;
}

// Appends a type after the types of its members (so members point backwards) and returns its index.
std::uint32_t addType(const VariableType& t, Writer& types, Writer& members, std::uint32_t* typeCount,
                      std::uint32_t* memberCount, StringArea& strings) {
  std::vector<std::uint32_t> memberTypes;
  for (const TypeMember& m : t.members)
    memberTypes.push_back(addType(m.type, types, members, typeCount, memberCount, strings));
  // Taken after the recursion, since nested types add members of their own. This type's records
  // are then written in one go, which keeps them a contiguous run as the reader requires.
  const std::uint32_t first = *memberCount;
  for (std::size_t i = 0; i < t.members.size(); ++i) {
    members.u32(strings.add(t.members[i].name));
    members.u32(t.members[i].type.offset);
    members.u32(memberTypes[i]);
    ++*memberCount;
  }
  types.u32(strings.add(t.name));
  types.u32(std::uint32_t(t.typeClass));
  types.u32(std::uint32_t(t.type));
  types.u32(t.rows);
  types.u32(t.columns);
  types.u32(t.elements);
  types.u32(std::uint32_t(t.members.size()));
  types.u32(first);
  types.u32(t.offset);
  // For a struct of two float4 members the members become types 0 and 1 and the struct type 2,
  // with first member 0. Equal types are not merged, so the number of records matches typeNodes.
  return (*typeCount)++;
}

// Counts the type and its members, recursively, giving exactly the number of type records that
// addType writes.
std::size_t typeNodes(const VariableType& t) {
  std::size_t n = 1;
  for (const TypeMember& m : t.members) n += typeNodes(m.type);
  return n;
}

std::vector<std::uint8_t> variableTypeSection(const std::vector<ConstantBuffer>& buffers) {
  // Offsets of strings and default values depend on the table sizes, so count first.
  std::size_t variableCount = 0, typeCount = 0, memberCount = 0, valueBytes = 0;
  for (const ConstantBuffer& b : buffers) {
    for (const Variable& v : b.variables) {
      ++variableCount;
      typeCount += typeNodes(v.typeInfo);
      // Each node except the root is named by one member record, hence one less than the nodes.
      memberCount += typeNodes(v.typeInfo) - 1;
      valueBytes += v.defaultValue.size();
    }
  }
  const std::size_t valuesAt = 4 + variableCount * kVariableTypeRecordSize + 4 + typeCount * kTypeRecordSize + 4 +
                               memberCount * kMemberRecordSize;
  StringArea strings(valuesAt + valueBytes);
  // The tables grow at the same time while the variables are walked, so each has its own writer.
  // They are joined below once complete.
  Writer vars, types, members, values;
  std::uint32_t writtenTypes = 0, writtenMembers = 0;
  for (const ConstantBuffer& b : buffers) {
    for (const Variable& v : b.variables) {
      const std::uint32_t index = addType(v.typeInfo, types, members, &writtenTypes, &writtenMembers, strings);
      vars.u32(index);
      // Offsets count from the start of the section, with the values placed straight after the
      // member table. A variable without a default gets 0 for both offset and length.
      vars.u32(v.defaultValue.empty() ? 0 : std::uint32_t(valuesAt + values.bytes.size()));
      vars.u32(std::uint32_t(v.defaultValue.size()));
      values.bytes.insert(values.bytes.end(), v.defaultValue.begin(), v.defaultValue.end());
    }
  }
  Writer w;
  // This order is what readVariableTypes uses to find each table, and valuesAt and the string
  // offsets were computed for it. Changing one means changing all of them.
  w.u32(std::uint32_t(variableCount));
  w.bytes.insert(w.bytes.end(), vars.bytes.begin(), vars.bytes.end());
  w.u32(writtenTypes);
  w.bytes.insert(w.bytes.end(), types.bytes.begin(), types.bytes.end());
  w.u32(writtenMembers);
  w.bytes.insert(w.bytes.end(), members.bytes.begin(), members.bytes.end());
  w.bytes.insert(w.bytes.end(), values.bytes.begin(), values.bytes.end());
  strings.appendTo(w);
  return w.bytes;
}

}  // namespace

// Builds the result in a local container and moves it to *out at the very end. *out is reset at
// the start, so after a failure it is empty and not half filled.
bool parse(const void* data, std::size_t size, ShaderContainer* out, std::string* error) {
  if (out == nullptr) return fail(error, "no output");
  *out = ShaderContainer{};
  // With a full header present the fixed reads below cannot fail, so their results are not
  // checked.
  if (data == nullptr || size < kHeaderSize) return fail(error, "shorter than a header");
  const Reader all(static_cast<const std::uint8_t*>(data), size);
  std::uint32_t magic = 0, total = 0, type = 0, sections = 0;
  std::uint16_t major = 0, minor = 0;
  all.u32(0, &magic);
  all.u16(4, &major);
  all.u16(6, &minor);
  all.u32(8, &total);
  all.u32(12, &type);
  all.u32(16, &sections);
  if (magic != kMagic) return fail(error, "not a shader container");
  // Only the major version must match. minor is read but not compared, which lets newer minor
  // versions parse, with unknown sections skipped.
  if (major != kVersionMajor) return fail(error, "unsupported container version");
  // The stored size must be exact: bytes after the container are refused as well as missing ones.
  if (total != size) return fail(error, "size does not match the container");
  if (type > std::uint32_t(ShaderType::Compute)) return fail(error, "unknown shader type");
  if (std::uint64_t(sections) * kSectionEntrySize > size - kHeaderSize) return fail(error, "section table out of range");
  ShaderContainer c;
  c.shaderType = ShaderType(type);
  // One budget is shared by the signatures, resources and constant buffers, so splitting data over
  // several sections does not raise the bound.
  DecodeBudget budget(size);
  std::set<std::uint32_t> seen;
  // Variable types refer to the 'CBUF' variables, so they are read after every other section.
  std::size_t typesAt = 0, typesSize = 0;
  for (std::uint32_t i = 0; i < sections; ++i) {
    const std::size_t at = kHeaderSize + std::size_t(i) * kSectionEntrySize;
    std::uint32_t tagValue = 0, offset = 0, length = 0;
    all.u32(at, &tagValue);
    all.u32(at + 4, &offset);
    all.u32(at + 8, &length);
    if (offset > size || length > size - offset) return fail(error, "section out of range");
    // Applies to unknown tags too. The record readers append to their vectors, so a second section
    // with the same tag would mix its entries with those of the first.
    if (!seen.insert(tagValue).second) return fail(error, "section repeated");
    const Reader s = all.sub(offset, length);
    switch (tagValue) {
      case kTagInputSignature:
        if (!readSignature(s, &c.inputs, budget, error)) return false;
        break;
      case kTagOutputSignature:
        if (!readSignature(s, &c.outputs, budget, error)) return false;
        break;
      case kTagResources:
        if (!readResources(s, &c.resources, budget, error)) return false;
        break;
      case kTagConstantBuffers:
        if (!readBuffers(s, &c.constantBuffers, budget, error)) return false;
        break;
      case kTagName: {
        if (!s.str(0, &c.entryPoint)) return fail(error, "entry point name out of range");
        // Two strings lie back to back, and the second starts after the first one's terminator.
        // For "main" followed by "vs_5_0" the profile is read at offset 5.
        if (!s.str(c.entryPoint.size() + 1, &c.profile)) return fail(error, "profile name out of range");
        break;
      }
      case kTagCode:
        // Copied as raw bytes without being interpreted.
        c.code.assign(s.data(), s.data() + s.size());
        break;
      case kTagPatchConstantSignature:
        if (!readSignature(s, &c.patchConstants, budget, error)) return false;
        break;
      case kTagThreadGroup:
        if (!readThreadGroup(s, c.threadGroup, error)) return false;
        break;
      case kTagVariableTypes:
        // Only the range is remembered, because the table may list this section ahead of the
        // constant buffers.
        typesAt = offset;
        typesSize = length;
        break;
      default:
        break;  // sections of newer minor versions
    }
  }
  // Testing seen, and not typesSize, separates a missing section from an empty one. A missing
  // section is accepted and leaves the variables without types; an empty one fails for lack of its
  // count.
  if (seen.count(kTagVariableTypes) && !readVariableTypes(all.sub(typesAt, typesSize), &c.constantBuffers, error))
    return false;
  *out = std::move(c);
  return true;
}

// Writes nine sections, also where the container has nothing to put in them, so an empty signature
// still gets a section with count 0. parse reads the result back.
std::vector<std::uint8_t> write(const ShaderContainer& c) {
  std::vector<Section> sections;
  sections.emplace_back(kTagInputSignature, signatureSection(c.inputs));
  sections.emplace_back(kTagOutputSignature, signatureSection(c.outputs));
  sections.emplace_back(kTagResources, resourceSection(c.resources));
  sections.emplace_back(kTagConstantBuffers, bufferSection(c.constantBuffers));
  {
    std::vector<std::uint8_t> name(c.entryPoint.begin(), c.entryPoint.end());
    // Each string gets its own terminator, which the reader needs to find where the profile
    // starts.
    name.push_back(0);
    name.insert(name.end(), c.profile.begin(), c.profile.end());
    name.push_back(0);
    sections.emplace_back(kTagName, std::move(name));
  }
  sections.emplace_back(kTagCode, c.code);
  sections.emplace_back(kTagPatchConstantSignature, signatureSection(c.patchConstants));
  {
    Writer group;
    for (std::uint32_t v : c.threadGroup) group.u32(v);
    sections.emplace_back(kTagThreadGroup, std::move(group.bytes));
  }
  sections.emplace_back(kTagVariableTypes, variableTypeSection(c.constantBuffers));

  // Returns the section table together with the contents. The header size is passed in because the
  // table's offsets count from the start of the container.
  const std::vector<std::uint8_t> tail = writeSections(kHeaderSize, sections);
  Writer w;
  w.u32(kMagic);
  w.u16(kVersionMajor);
  w.u16(kVersionMinor);
  w.u32(std::uint32_t(kHeaderSize + tail.size()));
  w.u32(std::uint32_t(c.shaderType));
  w.u32(std::uint32_t(sections.size()));
  // Three zero words that parse does not read bring the header to 32 bytes. kHeaderSize must equal
  // what is written here, since both the total size and the section offsets were computed from it.
  w.u32(0);
  w.u32(0);
  w.u32(0);
  w.bytes.insert(w.bytes.end(), tail.begin(), tail.end());
  return w.bytes;
}

std::vector<std::uint8_t> writeSections(std::size_t headerSize, const std::vector<Section>& sections) {
  // Contents begin after the header and the whole table. With a 32-byte header and nine 12-byte
  // entries that is 140.
  std::size_t offset = headerSize + sections.size() * kSectionEntrySize;
  std::vector<std::uint32_t> offsets;
  for (const Section& s : sections) {
    // Rounds up to a multiple of 4: a 5-byte section at 140 ends at 145, and the next one starts
    // at 148.
    offset = (offset + 3) & ~std::size_t(3);  // sections start on 4-byte boundaries
    offsets.push_back(std::uint32_t(offset));
    offset += s.second.size();
  }
  Writer w;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    w.u32(sections[i].first);
    w.u32(offsets[i]);
    w.u32(std::uint32_t(sections[i].second.size()));
  }
  for (std::size_t i = 0; i < sections.size(); ++i) {
    // Fills the alignment gap with zeros. Offsets include the header but w does not, so offset 148
    // with a 32-byte header means byte 116 here. Offsets never decrease, so this only grows the
    // buffer. No padding follows the last section.
    w.bytes.resize(offsets[i] - headerSize, 0);
    w.bytes.insert(w.bytes.end(), sections[i].second.begin(), sections[i].second.end());
  }
  return w.bytes;
}

}  // namespace d3d11::container

namespace d3d11::container {

dxbc::Shader toShader(const ShaderContainer& c) {
  dxbc::Shader s;
  switch (c.shaderType) {
    case ShaderType::Vertex: s.programType = dxbc::ProgramType::Vertex; break;
    case ShaderType::Hull: s.programType = dxbc::ProgramType::Hull; break;
    case ShaderType::Domain: s.programType = dxbc::ProgramType::Domain; break;
    case ShaderType::Geometry: s.programType = dxbc::ProgramType::Geometry; break;
    case ShaderType::Pixel: s.programType = dxbc::ProgramType::Pixel; break;
    case ShaderType::Compute: s.programType = dxbc::ProgramType::Compute; break;
  }
  if (c.profile.size() == 6 && c.profile[3] >= '4' && c.profile[3] <= '5' && c.profile[5] >= '0' && c.profile[5] <= '9') {
    s.major = std::uint32_t(c.profile[3] - '0');
    s.minor = std::uint32_t(c.profile[5] - '0');
  }
  s.creator = "dx11r HLSL compiler";
  auto signature = [](const std::vector<SignatureElement>& from, std::vector<dxbc::SignatureElement>* to) {
    for (const SignatureElement& e : from) {
      dxbc::SignatureElement d;
      d.semanticName = e.semanticName;
      d.semanticIndex = e.semanticIndex;
      d.systemValue = e.systemValue;
      d.componentType = e.componentType;
      d.registerIndex = e.registerIndex;
      d.mask = e.mask;
      d.readWriteMask = e.readWriteMask;
      d.stream = e.stream;
      d.minPrecision = D3D_MIN_PRECISION(e.minPrecision);
      to->push_back(std::move(d));
    }
  };
  signature(c.inputs, &s.inputs);
  signature(c.outputs, &s.outputs);
  signature(c.patchConstants, &s.patchConstants);
  for (const BoundResource& r : c.resources) {
    dxbc::BoundResource d;
    d.name = r.name;
    d.type = r.type;
    d.returnType = r.returnType;
    d.dimension = r.dimension;
    d.numSamples = r.numSamples;
    d.bindPoint = r.bindPoint;
    d.bindCount = r.bindCount;
    d.flags = r.flags;
    s.resources.push_back(std::move(d));
  }
  struct Types {
    static dxbc::VariableType convert(const VariableType& t) {
      dxbc::VariableType d;
      d.typeClass = t.typeClass;
      d.type = t.type;
      d.rows = t.rows;
      d.columns = t.columns;
      d.elements = t.elements;
      d.offset = t.offset;
      d.named = true;
      d.name = t.name;
      for (const TypeMember& m : t.members) d.members.push_back(dxbc::TypeMember{m.name, convert(m.type)});
      return d;
    }
  };
  for (const ConstantBuffer& b : c.constantBuffers) {
    dxbc::ConstantBuffer d;
    d.name = b.name;
    d.type = b.type;
    d.size = b.size;
    d.flags = b.flags;
    for (const Variable& v : b.variables) {
      dxbc::Variable dv;
      dv.name = v.name;
      dv.startOffset = v.startOffset;
      dv.size = v.size;
      dv.flags = v.flags;
      dv.type = Types::convert(v.typeInfo);
      dv.hasDefault = !v.defaultValue.empty();
      dv.defaultValue = v.defaultValue;
      d.variables.push_back(std::move(dv));
    }
    s.constantBuffers.push_back(std::move(d));
  }
  for (int k = 0; k < 3; ++k) s.threadGroup[k] = c.threadGroup[k];
  return s;
}

}  // namespace d3d11::container
