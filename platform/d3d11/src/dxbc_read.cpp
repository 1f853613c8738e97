// Reading a DXBC shader: RDEF, the signature chunks, the program's version token and
// thread-group declaration, STAT and SFI0. Every record array, string, type and default value is
// checked against its chunk; types (shared by offset, so a container may describe a graph) are
// followed to a bounded depth, and everything decoded is charged to a budget bounded by the
// container's size.
#include <d3d11/dxbc.h>

#include <strings.h>

#include <cstring>

namespace d3d11::dxbc {
namespace {

// A bounds-checked view of one chunk's data.
class View {
 public:
  View(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool has(std::size_t at, std::size_t bytes) const { return at <= size_ && bytes <= size_ - at; }
  // A table of `count` records of `recordSize` bytes at `at`.
  bool hasTable(std::size_t at, std::uint64_t count, std::size_t recordSize) const {
    return at <= size_ && count * recordSize <= size_ - at;
  }
  std::uint32_t u32(std::size_t at) const {  // callers check has(at, 4) first
    const std::uint8_t* p = data_ + at;
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
  }
  std::uint16_t u16(std::size_t at) const { return std::uint16_t(data_[at] | data_[at + 1] << 8); }
  std::uint8_t u8(std::size_t at) const { return data_[at]; }
  // A NUL-terminated string starting inside the chunk and ending before its end.
  bool str(std::size_t at, std::string* out) const {
    if (at >= size_) return false;
    const void* end = std::memchr(data_ + at, 0, size_ - at);
    if (end == nullptr) return false;
    out->assign(reinterpret_cast<const char*>(data_ + at), static_cast<const std::uint8_t*>(end) - (data_ + at));
    return true;
  }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

// What a parse may build, in bytes of records and strings as they are stored: eight times the
// container's size plus 64 KiB. Records that all name one long string would otherwise decode to
// gigabytes. Types are shared by offset, so a small graph of them can describe a tree of any
// size: the type nodes a parse materialises are counted against a fixed cap instead, far above
// what real shaders describe; only the names the nodes carry count as bytes.
class Budget {
 public:
  explicit Budget(std::size_t inputSize) : left_(std::uint64_t(inputSize) * 8 + 65536) {}
  bool take(std::uint64_t bytes) {
    if (bytes > left_) {
      left_ = 0;
      return false;
    }
    left_ -= bytes;
    return true;
  }
  bool takeTypeNode() {
    if (typeNodes_ >= kMaxTypeNodes) return false;
    ++typeNodes_;
    return true;
  }

 private:
  static constexpr std::uint32_t kMaxTypeNodes = 1u << 17;
  std::uint64_t left_;
  std::uint32_t typeNodes_ = 0;
};

constexpr const char* kTooLarge = "decoded size exceeds the bound for the container's size";
constexpr int kMaxTypeDepth = 32;

class ShaderReader {
 public:
  ShaderReader(std::size_t size, std::string* error) : budget_(size), error_(error) {}

  bool fail(const char* why) {
    if (error_) *error_ = why;
    return false;
  }

  bool program(const ChunkView& c, Shader* out) {
    const View v(c.data, c.size);
    if (!v.has(0, 8)) return fail("program chunk shorter than its version and length");
    const std::uint32_t token = v.u32(0), length = v.u32(4);
    const std::uint32_t type = token >> 16, major = (token >> 4) & 0xf;
    if (type > std::uint32_t(ProgramType::Compute)) return fail("unknown program type in the version token");
    if (major < 4 || major > 5) return fail("program version is not shader model 4 or 5");
    if (length < 2 || length > c.size / 4) return fail("program length outside its chunk");
    out->programType = ProgramType(type);
    out->major = major;
    out->minor = token & 0xf;
    // Walk every instruction by its length; the walk must end exactly at the program's end.
    std::size_t at = 2;
    while (at < length) {
      const std::uint32_t op = v.u32(4 * at);
      const std::uint32_t opcode = op & 0x7ff;
      std::uint32_t n = (op >> 24) & 0x7f;
      if (opcode == kOpCustomData || n == 0) {
        if (at + 1 >= length) return fail("instruction length runs past the program");
        n = v.u32(4 * (at + 1));
        if (n < 2) return fail("instruction length is zero");
      }
      if (n > length - at) return fail("instruction runs past the program");
      if (opcode == kOpCustomData && (op >> 11) == 0 && out->comment.empty()) {
        if (!budget_.take(4 * std::uint64_t(n))) return fail(kTooLarge);
        out->comment.assign(reinterpret_cast<const char*>(v.data() + 4 * (at + 2)), 4 * std::size_t(n - 2));
        while (!out->comment.empty() && out->comment.back() == 0) out->comment.pop_back();
      }
      if (opcode == kOpThreadGroup && n == 4)
        for (int k = 0; k < 3; ++k) out->threadGroup[k] = v.u32(4 * (at + 1 + std::size_t(k)));
      at += n;
    }
    return true;
  }

  bool signature(const ChunkView& c, bool pixelOutputs, std::vector<SignatureElement>* out) {
    const View v(c.data, c.size);
    const bool streams = c.tag != kTagISGN && c.tag != kTagOSGN && c.tag != kTagPCSG;
    const bool precision = c.tag == kTagISG1 || c.tag == kTagOSG1 || c.tag == kTagPSG1;
    const std::size_t lead = streams ? 4 : 0;
    const std::size_t elementSize = lead + 24 + (precision ? 4 : 0);
    if (!v.has(0, 8)) return fail("signature chunk too short");
    const std::uint32_t count = v.u32(0), first = v.u32(4);
    if (!v.hasTable(first, count, elementSize)) return fail("signature elements outside their chunk");
    out->reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::size_t at = first + std::size_t(i) * elementSize, e = at + lead;
      SignatureElement s;
      if (!v.str(v.u32(e), &s.semanticName)) return fail("signature name outside its chunk");
      if (!budget_.take(24 + s.semanticName.size())) return fail(kTooLarge);
      const std::uint32_t sv = v.u32(e + 8), type = v.u32(e + 12);
      if (sv > D3D_NAME_INNER_COVERAGE) return fail("unknown system value in a signature");
      if (type > D3D_REGISTER_COMPONENT_FLOAT32) return fail("unknown component type in a signature");
      s.semanticIndex = v.u32(e + 4);
      s.systemValue = D3D_NAME(sv);
      s.componentType = D3D_REGISTER_COMPONENT_TYPE(type);
      s.registerIndex = v.u32(e + 16);
      s.mask = v.u8(e + 20);
      s.readWriteMask = v.u8(e + 21);
      if (streams) s.stream = v.u32(at);
      if (precision) {
        const std::uint32_t p = v.u32(e + 24);
        if (p > 0xff) return fail("unknown minimum precision in a signature");
        s.minPrecision = D3D_MIN_PRECISION(p);
      }
      if (pixelOutputs && s.systemValue == D3D_NAME_UNDEFINED) s.systemValue = pixelOutputName(s);
      out->push_back(std::move(s));
    }
    return true;
  }

  bool resources(const ChunkView& c, Shader* out) {
    const View v(c.data, c.size);
    if (!v.has(0, 28)) return fail("RDEF shorter than its header");
    const std::uint32_t bufferCount = v.u32(0), buffersAt = v.u32(4);
    const std::uint32_t bindingCount = v.u32(8), bindingsAt = v.u32(12);
    const std::uint32_t target = v.u32(16);
    out->compileFlags = v.u32(20);
    if (!v.str(v.u32(24), &out->creator)) return fail("RDEF creator outside its chunk");
    sm5_ = ((target >> 8) & 0xff) >= 5;
    std::size_t bindingSize = 32;
    if (sm5_) {
      if (!v.has(28, 32)) return fail("RDEF shorter than its shader model 5 header");
      const std::uint32_t magic = v.u32(28);
      if (magic != fourCC('R', 'D', '1', '1') && magic != kMagic51) return fail("RDEF shader model 5 header unknown");
      bindingSize = v.u32(40);  // 40 from 5.1 on: register space and range id follow
      const bool known = v.u32(32) == 60 && v.u32(36) == 24 && (bindingSize == 32 || bindingSize == 40) &&
                         v.u32(44) == 40 && v.u32(48) == 36 && v.u32(52) == 12;
      if (!known) return fail("RDEF record sizes unknown");
      out->interfaceSlots = v.u32(56);
    }
    if (!v.hasTable(bindingsAt, bindingCount, bindingSize)) return fail("RDEF bindings outside their chunk");
    out->resources.reserve(bindingCount);
    for (std::uint32_t i = 0; i < bindingCount; ++i) {
      const std::size_t at = bindingsAt + std::size_t(i) * bindingSize;
      BoundResource r;
      if (!v.str(v.u32(at), &r.name)) return fail("RDEF binding name outside its chunk");
      if (!budget_.take(32 + r.name.size())) return fail(kTooLarge);
      const std::uint32_t type = v.u32(at + 4), ret = v.u32(at + 8), dim = v.u32(at + 12);
      if (type > D3D_SIT_UAV_RWSTRUCTURED_WITH_COUNTER) return fail("unknown binding type in RDEF");
      if (ret > D3D_RETURN_TYPE_CONTINUED) return fail("unknown return type in RDEF");
      if (dim > D3D_SRV_DIMENSION_BUFFEREX) return fail("unknown dimension in RDEF");
      r.type = D3D_SHADER_INPUT_TYPE(type);
      r.returnType = D3D_RESOURCE_RETURN_TYPE(ret);
      r.dimension = D3D_SRV_DIMENSION(dim);
      r.numSamples = v.u32(at + 16);
      r.bindPoint = v.u32(at + 20);
      r.bindCount = v.u32(at + 24);
      r.flags = v.u32(at + 28);
      out->resources.push_back(std::move(r));
    }
    if (!v.hasTable(buffersAt, bufferCount, 24)) return fail("RDEF constant buffers outside their chunk");
    out->constantBuffers.reserve(bufferCount);
    const std::size_t variableSize = sm5_ ? 40 : 24;
    for (std::uint32_t i = 0; i < bufferCount; ++i) {
      const std::size_t at = buffersAt + std::size_t(i) * 24;
      ConstantBuffer b;
      if (!v.str(v.u32(at), &b.name)) return fail("RDEF constant buffer name outside its chunk");
      const std::uint32_t variableCount = v.u32(at + 4), variablesAt = v.u32(at + 8), kind = v.u32(at + 20);
      if (!budget_.take(24 + b.name.size())) return fail(kTooLarge);
      if (kind > D3D_CT_RESOURCE_BIND_INFO) return fail("unknown constant buffer kind in RDEF");
      b.size = v.u32(at + 12);
      b.flags = v.u32(at + 16);
      b.type = D3D_CBUFFER_TYPE(kind);
      if (!v.hasTable(variablesAt, variableCount, variableSize)) return fail("RDEF variables outside their chunk");
      b.variables.reserve(variableCount);
      for (std::uint32_t k = 0; k < variableCount; ++k) {
        const std::size_t va = variablesAt + std::size_t(k) * variableSize;
        Variable var;
        if (!v.str(v.u32(va), &var.name)) return fail("RDEF variable name outside its chunk");
        if (!budget_.take(24 + var.name.size())) return fail(kTooLarge);
        var.startOffset = v.u32(va + 4);
        var.size = v.u32(va + 8);
        var.flags = v.u32(va + 12);
        if (!type(v, v.u32(va + 16), 0, &var.type)) return false;
        if (const std::uint32_t defaults = v.u32(va + 20); defaults != 0) {
          if (!v.has(defaults, var.size)) return fail("RDEF default value outside its chunk");
          if (!budget_.take(var.size)) return fail(kTooLarge);
          var.hasDefault = true;
          var.defaultValue.assign(v.data() + defaults, v.data() + defaults + var.size);
        }
        if (sm5_) {
          var.startTexture = v.u32(va + 24);
          var.textureSize = v.u32(va + 28);
          var.startSampler = v.u32(va + 32);
          var.samplerSize = v.u32(va + 36);
        }
        b.variables.push_back(std::move(var));
      }
      out->constantBuffers.push_back(std::move(b));
    }
    return true;
  }

  bool statistics(const ChunkView& c, Shader* out) {
    if (c.size != 112 && c.size != 116 && c.size != 148) return fail("STAT of an unknown size");
    const View v(c.data, c.size);
    for (std::size_t i = 0; i < c.size / 4; ++i) out->stats[i] = v.u32(4 * i);
    return true;
  }

 private:
  static constexpr std::uint32_t kOpCustomData = 0x35;
  static constexpr std::uint32_t kOpThreadGroup = 0x9b;
  static constexpr std::uint32_t kMagic51 = 0x25441313u;  // the header magic of 5.1 targets

  static D3D_NAME pixelOutputName(const SignatureElement& s) {
    if (s.registerIndex != 0xffffffffu) return D3D_NAME_TARGET;
    static const struct {
      const char* name;
      D3D_NAME value;
    } kNames[] = {{"SV_DEPTH", D3D_NAME_DEPTH},
                  {"SV_COVERAGE", D3D_NAME_COVERAGE},
                  {"SV_DEPTHGREATEREQUAL", D3D_NAME_DEPTH_GREATER_EQUAL},
                  {"SV_DEPTHLESSEQUAL", D3D_NAME_DEPTH_LESS_EQUAL},
                  {"SV_STENCILREF", D3D_NAME_STENCIL_REF}};
    for (const auto& n : kNames)
      if (std::strlen(n.name) == s.semanticName.size() && strncasecmp(n.name, s.semanticName.c_str(), s.semanticName.size()) == 0)
        return n.value;
    return D3D_NAME_UNDEFINED;
  }

  // The type record at `at` (its Offset field given by the member record that names it).
  bool type(const View& v, std::uint32_t at, std::uint32_t offset, VariableType* out, int depth = 0) {
    if (depth > kMaxTypeDepth) return fail("RDEF types nested too deeply");
    const std::size_t recordSize = sm5_ ? 36 : 16;
    if (!v.has(at, recordSize)) return fail("RDEF type outside its chunk");
    if (!budget_.takeTypeNode()) return fail("RDEF types describe too many nodes");
    out->typeClass = D3D_SHADER_VARIABLE_CLASS(v.u16(at));
    out->type = D3D_SHADER_VARIABLE_TYPE(v.u16(at + 2));
    out->rows = v.u16(at + 4);
    out->columns = v.u16(at + 6);
    out->elements = v.u16(at + 8);
    out->offset = offset;
    const std::uint32_t memberCount = v.u16(at + 10), membersAt = v.u32(at + 12);
    if (memberCount > 0) {
      if (!v.hasTable(membersAt, memberCount, 12)) return fail("RDEF members outside their chunk");
      out->members.resize(memberCount);
      for (std::uint32_t i = 0; i < memberCount; ++i) {
        const std::size_t m = membersAt + std::size_t(i) * 12;
        TypeMember& member = out->members[i];
        if (!v.str(v.u32(m), &member.name)) return fail("RDEF member name outside its chunk");
        if (!budget_.take(member.name.size())) return fail(kTooLarge);
        if (!type(v, v.u32(m + 4), v.u32(m + 8), &member.type, depth + 1)) return false;
      }
    }
    if (!sm5_) return true;
    if (const std::uint32_t sub = v.u32(at + 16); sub != 0) {
      out->subType.resize(1);
      if (!type(v, sub, 0, &out->subType[0], depth + 1)) return false;
    }
    if (const std::uint32_t base = v.u32(at + 20); base != 0) {
      out->baseClass.resize(1);
      if (!type(v, base, 0, &out->baseClass[0], depth + 1)) return false;
    }
    const std::uint32_t interfaceCount = v.u32(at + 24), interfacesAt = v.u32(at + 28);
    if (interfaceCount > 0) {
      if (!v.hasTable(interfacesAt, interfaceCount, 4)) return fail("RDEF interface list outside its chunk");
      out->interfaces.resize(interfaceCount);
      for (std::uint32_t i = 0; i < interfaceCount; ++i)
        if (!type(v, v.u32(interfacesAt + 4 * std::size_t(i)), 0, &out->interfaces[i], depth + 1)) return false;
    }
    if (const std::uint32_t name = v.u32(at + 32); name != 0) {
      if (!v.str(name, &out->name)) return fail("RDEF type name outside its chunk");
      if (!budget_.take(out->name.size())) return fail(kTooLarge);
      out->named = true;
    }
    return true;
  }

  Budget budget_;
  std::string* error_;
  bool sm5_ = false;
};

}  // namespace

bool parse(const void* data, std::size_t size, Shader* out, std::string* error) {
  std::string ignored;
  std::string* why = error ? error : &ignored;
  std::vector<ChunkView> chunks;
  if (!readChunks(data, size, &chunks, why)) return false;
  Shader s;
  ShaderReader r(size, why);
  const ChunkView* program = findChunk(chunks, {kTagSHDR, kTagSHEX});
  const bool signatures = findChunk(chunks, {kTagISGN, kTagISG1, kTagOSGN, kTagOSG5, kTagOSG1, kTagPCSG, kTagPSG1});
  if (program == nullptr && !signatures) return r.fail("neither a program (SHDR or SHEX) nor a signature: not a shader");
  s.hasProgram = program != nullptr;
  if (program != nullptr && !r.program(*program, &s)) return false;
  if (const ChunkView* c = findChunk(chunks, {kTagRDEF}); c && !r.resources(*c, &s)) return false;
  if (const ChunkView* c = findChunk(chunks, {kTagISGN, kTagISG1}); c && !r.signature(*c, false, &s.inputs))
    return false;
  const bool pixel = s.programType == ProgramType::Pixel;
  if (const ChunkView* c = findChunk(chunks, {kTagOSGN, kTagOSG5, kTagOSG1}); c && !r.signature(*c, pixel, &s.outputs))
    return false;
  if (const ChunkView* c = findChunk(chunks, {kTagPCSG, kTagPSG1}); c && !r.signature(*c, false, &s.patchConstants))
    return false;
  if (const ChunkView* c = findChunk(chunks, {kTagSTAT}); c && !r.statistics(*c, &s)) return false;
  if (const ChunkView* c = findChunk(chunks, {kTagSFI0})) {
    if (c->size < 8) return r.fail("SFI0 shorter than its flags");
    std::uint64_t flags = 0;
    for (int i = 7; i >= 0; --i) flags = flags << 8 | c->data[i];
    s.requiresFlags = flags;
  }
  s.level9 = findChunk(chunks, {kTagAon9}) != nullptr;
  if (out) *out = std::move(s);
  return true;
}

}  // namespace d3d11::dxbc

namespace d3d11::dxbc {

bool readInputSignature(const void* data, std::size_t size, std::vector<SignatureElement>* out, std::string* error) {
  std::string ignored;
  std::string* why = error ? error : &ignored;
  out->clear();
  std::vector<ChunkView> chunks;
  if (!readChunks(data, size, &chunks, why)) return false;
  const ChunkView* c = findChunk(chunks, {kTagISGN, kTagISG1});
  ShaderReader r(size, why);
  if (c == nullptr) return r.fail("no input signature (ISGN or ISG1)");
  return r.signature(*c, false, out);
}

}  // namespace d3d11::dxbc
