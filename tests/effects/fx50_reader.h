// An independent reader of fx_5_0 effect binaries for the tests: walks the structured block in
// its order and keeps what the runtime's descriptions must report (names, types, annotations,
// groups, techniques, passes, shader blobs), with no shared code with the runtime's loader.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace fx50 {

struct Type {
    std::string Name;
    uint32_t VarType = 0, Elements = 0, TotalSize = 0, Stride = 0, PackedSize = 0, Variant = 0;
    std::vector<std::string> Members;
};

struct Annotation {
    std::string Name;
    Type T;
    std::vector<std::string> Strings;   // string annotations
    std::vector<uint32_t> Values;       // numeric: the packed dwords
};

// An assignment with what its initializer holds.
struct Assignment {
    uint32_t State = 0, Index = 0, Kind = 0;
    std::vector<uint32_t> Types, Values;  // constants
    std::size_t ConstantsAt = 0;          // constants: file position of the first (type, value) pair
    std::string Name;                     // variable, const index: the variable
    uint32_t Element = 0;                 // const index
    std::vector<unsigned char> Shader;    // inline shaders
};

struct Variable {
    std::string Name, Semantic;
    Type T;
    uint32_t Offset = 0;                // numeric: in its buffer
    uint32_t Flags = 0, BindPoint = 0;  // numeric flags; object bind point
    std::string Buffer;                 // numeric: the buffer's name
    std::vector<uint32_t> Default;      // numeric: the packed default value
    std::vector<std::vector<Assignment>> Blocks;  // state blocks: each element's assignments
    std::vector<std::string> Strings;   // string variables
    std::vector<unsigned char> Shader;  // shader variables (element 0)
    std::vector<Annotation> Annotations;
};

struct Pass {
    std::string Name;
    std::vector<Annotation> Annotations;
    std::vector<Assignment> Assignments;
};

struct Technique {
    std::string Name;
    std::vector<Annotation> Annotations;
    std::vector<Pass> Passes;
};

struct Group {
    std::string Name;  // empty: the unnamed group
    bool Named = false;
    std::vector<Annotation> Annotations;
    std::vector<Technique> Techniques;
};

struct Buffer {
    std::string Name;
    uint32_t Size = 0, Flags = 0, Variables = 0, BindPoint = 0;
    std::vector<Annotation> Annotations;
};

struct Effect {
    uint32_t Header[24] = {};
    std::vector<Buffer> Buffers;
    std::vector<Variable> Variables;  // numeric, then object, then interface
    std::vector<Group> Groups;
    std::vector<std::vector<unsigned char>> Shaders;  // every shader blob met (non-empty)
    std::vector<std::size_t> OffsetFields;  // file positions of the structured block's offsets
    std::vector<std::size_t> RecordEnds;    // file positions where a record of the structured block ends
    bool HasShaders() const { return !Shaders.empty(); }
};

inline std::vector<unsigned char> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Reader {
public:
    explicit Reader(const std::vector<unsigned char>& bytes) : b_(bytes) {}

    Effect read() {
        Effect e;
        for (int i = 0; i < 24; ++i) e.Header[i] = at(4 * i);
        cb_ = e.Header[8];
        pos_ = 96 + cb_;
        for (uint32_t c = 0; c < e.Header[1]; ++c) {
            Buffer buf;
            buf.Name = str(off());
            buf.Size = next();
            buf.Flags = next();
            buf.Variables = next();
            buf.BindPoint = next();
            buf.Annotations = annotations();
            for (uint32_t v = 0; v < buf.Variables; ++v) {
                Variable var;
                var.Name = str(off());
                var.T = type(off());
                var.Semantic = str(off());
                var.Offset = next();
                const uint32_t value = off();
                var.Flags = next();
                if (value != 0)
                    for (uint32_t k = 0; k < var.T.PackedSize / 4; ++k) var.Default.push_back(at(96 + value + 4 * k));
                var.Buffer = buf.Name;
                var.Annotations = annotations();
                e.Variables.push_back(var);
            }
            e.Buffers.push_back(buf);
        }
        for (uint32_t o = 0; o < e.Header[3]; ++o) {
            Variable var;
            var.Name = str(off());
            var.T = type(off());
            var.Semantic = str(off());
            var.BindPoint = next();
            const uint32_t n = var.T.Elements ? var.T.Elements : 1, ot = var.T.Variant;
            for (uint32_t k = 0; k < n; ++k) {
                if (ot == 2 || ot == 3 || ot == 4 || ot == 21) {
                    var.Blocks.push_back(block());
                } else if (ot == 1) {
                    var.Strings.push_back(str(off()));
                } else if (ot == 5 || ot == 6 || ot == 7) {
                    keep(&var, shader(off()));
                } else if (ot == 8) {
                    keep(&var, shader(off()));
                    off();
                } else if (ot >= 25 && ot <= 30) {
                    keep(&var, shader(off()));
                    for (int w = 0; w < 8; ++w) next();
                }
            }
            var.Annotations = annotations();
            e.Variables.push_back(var);
        }
        for (uint32_t i = 0; i < e.Header[21]; ++i) {
            Variable var;
            var.Name = str(off());
            var.T = type(off());
            off();  // default value
            next();
            var.Annotations = annotations();
            e.Variables.push_back(var);
        }
        for (uint32_t g = 0; g < e.Header[19]; ++g) {
            Group group;
            const uint32_t name = off();
            group.Named = name != 0;
            group.Name = str(name);
            const uint32_t techniques = next();
            group.Annotations = annotations();
            for (uint32_t t = 0; t < techniques; ++t) {
                Technique technique;
                technique.Name = str(off());
                const uint32_t passes = next();
                technique.Annotations = annotations();
                for (uint32_t p = 0; p < passes; ++p) {
                    Pass pass;
                    pass.Name = str(off());
                    const uint32_t assignments = next();
                    pass.Annotations = annotations();
                    for (uint32_t a = 0; a < assignments; ++a) pass.Assignments.push_back(assignment());
                    technique.Passes.push_back(pass);
                }
                group.Techniques.push_back(technique);
            }
            e.Groups.push_back(group);
        }
        e.Shaders = shaders_;
        e.OffsetFields = offsets_;
        e.RecordEnds = ends_;
        return e;
    }

private:
    uint32_t at(std::size_t offset) const {
        if (offset + 4 > b_.size()) throw std::runtime_error("read past the end");
        uint32_t v;
        std::memcpy(&v, b_.data() + offset, 4);
        return v;
    }
    uint32_t next() {
        const uint32_t v = at(pos_);
        pos_ += 4;
        ends_.push_back(pos_);
        return v;
    }
    // A field holding an unstructured offset.
    uint32_t off() {
        offsets_.push_back(pos_);
        return next();
    }
    std::string str(uint32_t offset) const {
        if (offset == 0) return "";
        return std::string(reinterpret_cast<const char*>(b_.data() + 96 + offset));
    }
    Type type(uint32_t offset) const {
        const std::size_t p = 96 + offset;
        Type t;
        t.Name = str(at(p));
        t.VarType = at(p + 4);
        t.Elements = at(p + 8);
        t.TotalSize = at(p + 12);
        t.Stride = at(p + 16);
        t.PackedSize = at(p + 20);
        t.Variant = at(p + 24);
        if (t.VarType == 3)
            for (uint32_t m = 0; m < t.Variant; ++m) t.Members.push_back(str(at(p + 28 + 16 * m)));
        return t;
    }
    std::vector<unsigned char> shader(uint32_t offset) {
        const uint32_t size = at(96 + offset);
        if (size == 0) return {};
        if (96 + std::size_t(offset) + 4 + size > b_.size()) throw std::runtime_error("shader past the end");
        const unsigned char* p = b_.data() + 96 + offset + 4;
        shaders_.emplace_back(p, p + size);
        return shaders_.back();
    }
    static void keep(Variable* v, std::vector<unsigned char> code) {
        if (v->Shader.empty()) v->Shader = std::move(code);
    }
    std::vector<Annotation> annotations() {
        std::vector<Annotation> out(next());
        for (Annotation& a : out) {
            a.Name = str(off());
            a.T = type(off());
            const uint32_t n = a.T.Elements ? a.T.Elements : 1;
            if (a.T.VarType == 2) {
                for (uint32_t k = 0; k < n; ++k) a.Strings.push_back(str(off()));
            } else {
                const uint32_t value = off();
                for (uint32_t k = 0; k < a.T.PackedSize / 4; ++k) a.Values.push_back(at(96 + value + 4 * k));
            }
        }
        return out;
    }
    std::vector<Assignment> block() {
        std::vector<Assignment> out(next());
        for (Assignment& a : out) a = assignment();
        return out;
    }
    Assignment assignment() {
        Assignment a;
        a.State = next();
        a.Index = next();
        a.Kind = next();
        const uint32_t init = off();
        const std::size_t p = 96 + std::size_t(init);
        switch (a.Kind) {
        case 1:
            a.ConstantsAt = p + 4;
            for (uint32_t k = 0; k < at(p); ++k) {
                a.Types.push_back(at(p + 4 + 8 * k));
                a.Values.push_back(at(p + 8 + 8 * k));
            }
            break;
        case 2: a.Name = str(init); break;
        case 3:
            a.Name = str(at(p));
            a.Element = at(p + 4);
            break;
        case 7:
        case 8: a.Shader = shader(at(p)); break;
        default: break;
        }
        return a;
    }

    const std::vector<unsigned char>& b_;
    uint32_t cb_ = 0;
    std::size_t pos_ = 0;
    std::vector<std::vector<unsigned char>> shaders_;
    std::vector<std::size_t> offsets_, ends_;
};

// Corrupted copies of an effect: every header count pushed up by one and to 0xffffffff, the
// unstructured block made to run past the end, every offset of the structured block pushed out
// of the unstructured block, the file cut at every record boundary and inside the header.
struct Corrupt {
    std::string What;
    std::vector<unsigned char> Bytes;
};

inline std::vector<Corrupt> corruptions(const std::vector<unsigned char>& original) {
    const Effect parsed = Reader(original).read();
    std::vector<Corrupt> out;
    auto with = [&](std::size_t at, uint32_t v, std::string what) {
        std::vector<unsigned char> b = original;
        std::memcpy(b.data() + at, &v, 4);
        out.push_back({std::move(what), std::move(b)});
    };
    for (int field = 0; field < 24; ++field) {
        if (field == 8) continue;
        for (uint32_t value : {parsed.Header[field] + 1, 0xffffffffu})
            with(4 * field, value, "header field " + std::to_string(field) + " = " + std::to_string(value));
    }
    with(32, uint32_t(original.size()), "unstructured block past the end");
    for (std::size_t at : parsed.OffsetFields)
        with(at, parsed.Header[8], "offset at " + std::to_string(at) + " out of range");
    for (std::size_t end : parsed.RecordEnds)
        if (end < original.size())
            out.push_back({"cut at " + std::to_string(end), std::vector<unsigned char>(original.begin(), original.begin() + end)});
    out.push_back({"cut in the header", std::vector<unsigned char>(original.begin(), original.begin() + 95)});
    return out;
}

// The effects of the corpus with what the published runtime does with each (the MANIFEST's
// first three columns: file, kind, expect).
struct CorpusEntry {
    std::string File;
    bool Load = false;
};

inline std::vector<CorpusEntry> corpus(const std::string& dir) {
    std::ifstream in(dir + "/MANIFEST");
    std::vector<CorpusEntry> out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        char file[256], kind[32], expect[32];
        if (std::sscanf(line.c_str(), "%255s %31s %31s", file, kind, expect) != 3) continue;
        if (std::string(kind) != "fx") continue;
        out.push_back({file, std::string(expect) == "load"});
    }
    return out;
}

}  // namespace fx50
