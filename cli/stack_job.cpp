/*
 * Turns a stacking job file (JSON) into a NightJob, checking every key, type and range and
 * throwing CTextException with a path such as "Auftrag.lists[0].entries[2]" that names the bad
 * value. ReadStackJob loads the file and hands its folder on, and every relative file name and
 * pattern is resolved against that folder. ParseStackJob reads the top-level object in a fixed
 * order: type and layers first, since the composite job built from them fixes the number of lists,
 * then calibration and registration, since the registration choice decides whether entries need
 * reference points. Keys left out keep the defaults from the settings and the new composite job.
 */
#include "cli/stack_job.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "cli/json_reader.h"
#include "core/common/text_exception.h"
#include "core/compositing/file_patterns.h"
#include "core/settings/app_settings.h"

namespace {

namespace fs = std::filesystem;
using Kind = JsonValue::Kind;

// Every job-file error goes through here as one CTextException naming where the value sits and
// what is wrong with it; being noreturn lets callers such as TypeFromName and Choice end without a
// return.
[[noreturn]] void Bad(const std::string& where, const std::string& what) {
    throw CTextException("Fehler in der Auftragsdatei: " + where + ": " + what);
}

// The message names both kinds, e.g. expected an array, found a string.
void Expect(const JsonValue& v, Kind kind, const std::string& where) {
    if (v.kind != kind)
        Bad(where, std::string("erwartet: ") + JsonValue::KindName(kind) + ", gefunden: " + JsonValue::KindName(v.kind));
}

// Unknown keys are refused rather than ignored, so a misspelt option cannot silently leave its
// default in place. A non-object is refused first through Expect.
void OnlyKeys(const JsonValue& v, const std::string& where, const std::set<std::string>& allowed) {
    Expect(v, Kind::Object, where);
    for (const auto& m : v.members)
        if (!allowed.count(m.key)) Bad(where, "unbekannter Schlüssel \"" + m.key + "\"");
}

double Number(const JsonValue& v, const std::string& where, double lo, double hi) {
    Expect(v, Kind::Number, where);
    // Written as a negated range test so that a NaN, which fails both comparisons, would also be
    // refused.
    if (!(v.number >= lo && v.number <= hi)) {
        std::ostringstream s;
        s << "muss im Bereich " << lo << " … " << hi << " liegen";
        Bad(where, s.str());
    }
    return v.number;
}

long Integer(const JsonValue& v, const std::string& where, long lo, long hi) {
    // The range is checked on the double before the whole-number test, so a value far out of range
    // is reported as such before any conversion to long, and 2.5 within range is reported as not
    // whole.
    const double d = Number(v, where, double(lo), double(hi));
    if (d != std::floor(d)) Bad(where, "muss eine ganze Zahl sein");
    return long(d);
}

// Optional members: the reader leaves the default when the key is absent.
struct Obj {
    // A view of one JSON object plus its path for messages; v refers into the parsed tree, so an
    // Obj must not outlive the root it was made from.
    const JsonValue& v;
    // At joins this path and a key with a dot, e.g. "Auftrag" and "combine" give
    // "Auftrag.combine".
    std::string where;
    const JsonValue* operator[](const char* key) const { return v.Find(key); }
    std::string At(const char* key) const { return where + "." + key; }
    void Bool(const char* key, bool& out) const {
        if (const JsonValue* m = v.Find(key)) {
            Expect(*m, Kind::Bool, At(key));
            out = m->boolean;
        }
    }
    template <class T>
    void Num(const char* key, T& out, double lo, double hi) const {
        // The value is range-checked as a double and then converted to T; integer fields that must
        // be whole go through Int instead.
        if (const JsonValue* m = v.Find(key)) out = T(Number(*m, At(key), lo, hi));
    }
    template <class T>
    void Int(const char* key, T& out, long lo, long hi) const {
        if (const JsonValue* m = v.Find(key)) out = T(Integer(*m, At(key), lo, hi));
    }
    void Path(const char* key, std::string& out, const std::string& folder) const {
        if (const JsonValue* m = v.Find(key)) {
            Expect(*m, Kind::String, At(key));
            // An empty name is refused because an empty path stands for no file here: ReadDarkFlat
            // derives its use flags from whether a path is empty.
            if (m->text.empty()) Bad(At(key), "leerer Dateiname");
            const fs::path p(m->text);
            // Relative names are joined to the job file's folder; with an empty folder they stay
            // relative to the working directory. Example: folder "/data/night" and "darks/d1.fit"
            // give "/data/night/darks/d1.fit".
            out = p.is_absolute() || folder.empty() ? p.string() : (fs::path(folder) / p).string();
        }
    }
};

// "debayer": {"method": "bilinear" | "rcd" | "superpixel", "pattern": "auto" | "RGGB" | …};
// "auto" (the default) takes each exposure's own pattern.
DebayerOptions DebayerFrom(const JsonValue& v, const std::string& where) {
    OnlyKeys(v, where, {"method", "pattern"});
    DebayerOptions options;
    if (const JsonValue* m = v.Find("method")) {
        Expect(*m, Kind::String, where + ".method");
        const auto method = ParseDebayerMethod(m->text);
        if (!method) Bad(where + ".method", "erlaubt sind bilinear, rcd oder superpixel");
        options.method = *method;
    }
    if (const JsonValue* p = v.Find("pattern")) {
        Expect(*p, Kind::String, where + ".pattern");
        // "auto" leaves options.pattern unset; only a named pattern fills it.
        if (p->text != "auto") {
            const auto pattern = ParseCfaPattern(p->text);
            if (!pattern) Bad(where + ".pattern", "erlaubt sind auto, RGGB, BGGR, GRBG oder GBRG");
            BayerPattern bayer;
            bayer.pattern = *pattern;
            options.pattern = bayer;
        }
    }
    return options;
}

ImageType TypeFromName(const JsonValue& v, const std::string& where) {
    Expect(v, Kind::String, where);
    // The text must equal the keyword GetTypeKeyword returns for one of these five types exactly;
    // no other image type can be named in a job.
    for (ImageType t : {BW_IMAGE, RGB_IMAGE, LRGB_IMAGE, CMY_IMAGE, USERDEFINED_IMAGE})
        if (v.text == GetTypeKeyword(t)) return t;
    Bad(where, "unbekannter Bildtyp \"" + v.text + "\" (BW_IMAGE, RGB_IMAGE, LRGB_IMAGE, CMY_IMAGE, USERDEFINED_IMAGE)");
}

// Reads one list or overlay entry into `e`, keeping its defaults for absent keys. refOptional is
// true when automatic registration is on, and then the "ref" points may be left out.
void ReadEntry(const Obj& o, CompositeEntry& e, int factorCount, int points, const std::string& folder,
               bool refOptional = false) {
    // Checked here because Path leaves e.file unchanged when the key is absent.
    if (!o["file"]) Bad(o.where, "\"file\" fehlt");
    o.Path("file", e.file, folder);
    o.Bool("enabled", e.enabled);
    if (const JsonValue* f = o["factors"]) {
        Expect(*f, Kind::Array, o.At("factors"));
        // Fewer factors than factorCount leave the rest at the entry's defaults; e.g. with a count
        // of 3, [1.2] changes only factors[0].
        if (int(f->items.size()) > factorCount)
            Bad(o.At("factors"), "höchstens " + std::to_string(factorCount) + " Faktoren");
        for (std::size_t i = 0; i < f->items.size(); ++i)
            e.factors[i] = float(Number(f->items[i], o.At("factors"), -100.0, 100.0));
    }
    const JsonValue* ref = o["ref"];
    if (!ref && refOptional) return;
    if (!ref) Bad(o.where, "\"ref\" fehlt");
    Expect(*ref, Kind::Array, o.At("ref"));
    // The number of points must lie between the job's referencePoints and 4; e.g. referencePoints
    // 2 accepts 2, 3 or 4 points.
    if (int(ref->items.size()) < points || ref->items.size() > 4)
        Bad(o.At("ref"), "braucht " + std::to_string(points) + " … 4 Punkte [x, y]");
    for (std::size_t i = 0; i < ref->items.size(); ++i) {
        const JsonValue& p = ref->items[i];
        const std::string where = o.At("ref") + "[" + std::to_string(i) + "]";
        Expect(p, Kind::Array, where);
        if (p.items.size() != 2) Bad(where, "ein Punkt ist [x, y]");
        e.x[i] = float(Number(p.items[0], where, -100000.0, 100000.0));
        e.y[i] = float(Number(p.items[1], where, -100000.0, 100000.0));
    }
}

RegisterOptions ReadRegisterOptions(const JsonValue* v, const std::string& where) {
    RegisterOptions options;
    // No "registerOptions" block gives the default options unchanged.
    if (!v) return options;
    const Obj o{*v, where};
    OnlyKeys(*v, where, {"sigma", "maxStars", "keepBestPercent", "maxFwhm", "minMatches"});
    o.Num("sigma", options.detection.sigma, 0.5, 1000.0);
    o.Int("maxStars", options.detection.maxStars, 3, 1000000);
    o.Num("keepBestPercent", options.keepBestPercent, 1.0, 100.0);
    o.Num("maxFwhm", options.maxFwhm, 0.1, 1000.0);
    o.Int("minMatches", options.matching.minMatches, 3, 1000000);
    return options;
}

void ReadDarkFlat(const Obj& o, DarkFlatSlot& s, const std::string& folder) {
    OnlyKeys(o.v, o.where, {"dark", "flat", "useDark", "useFlat", "autoFlatFactor", "add", "darkDivisor", "flatFactor",
                            "defectMap", "useDefectMap", "bias", "useBias", "scaleDark"});
    o.Path("dark", s.darkPath, folder);
    o.Path("flat", s.flatPath, folder);
    o.Path("bias", s.biasPath, folder);
    // Each use flag is first derived from its path and only then read, so an explicit false
    // switches off a named file, while an explicit true stays set even without a file.
    s.useBias = !s.biasPath.empty();
    o.Bool("useBias", s.useBias);
    o.Bool("scaleDark", s.scaleDark);
    o.Path("defectMap", s.defectMapPath, folder);
    s.useDefectMap = !s.defectMapPath.empty();
    o.Bool("useDefectMap", s.useDefectMap);
    // Naming a file without the flag means using it.
    s.useDark = !s.darkPath.empty();
    s.useFlat = !s.flatPath.empty();
    o.Bool("useDark", s.useDark);
    o.Bool("useFlat", s.useFlat);
    o.Bool("autoFlatFactor", s.autoFlatFactor);
    // add is limited to the 16-bit signed range -32768 … 32767.
    o.Int("add", s.addValue, -32768, 32767);
    o.Num("darkDivisor", s.darkDivisor, 0.1, 100.0);
    o.Num("flatFactor", s.flatFactor, 1.0, 32767.0);
}

// One of a few words; the index of the word found.
int Choice(const JsonValue& v, const std::string& where, const std::vector<std::string>& words) {
    Expect(v, Kind::String, where);
    // The index is cast to an enum by the callers, so each word list must follow the order of its
    // enum's values.
    for (std::size_t i = 0; i < words.size(); ++i)
        if (v.text == words[i]) return int(i);
    std::string list;
    for (const auto& w : words) list += (list.empty() ? "" : ", ") + w;
    // The message lists every allowed word, separated by commas.
    Bad(where, "unbekannter Wert \"" + v.text + "\" (" + list + ")");
}

// "combine": how the strip-wise stack combines the exposures.
void ReadCombine(const Obj& o, CombineOptions& c) {
    OnlyKeys(o.v, o.where, {"method", "kappa", "iterations", "normalize", "weights"});
    if (const JsonValue* m = o["method"])
        c.method = CombineMethod(Choice(*m, o.At("method"), CombineMethodWords()));
    if (const JsonValue* k = o["kappa"]) {
        Expect(*k, Kind::Array, o.At("kappa"));
        if (k->items.size() != 2) Bad(o.At("kappa"), "braucht zwei Werte [unten, oben]");
        c.kappaLow = float(Number(k->items[0], o.At("kappa"), 0.1, 100.0));
        c.kappaHigh = float(Number(k->items[1], o.At("kappa"), 0.1, 100.0));
    }
    o.Int("iterations", c.iterations, 1, 100);
    if (const JsonValue* n = o["normalize"])
        c.normalisation = FrameNormalisation(Choice(*n, o.At("normalize"), NormalisationWords()));
    if (const JsonValue* w = o["weights"]) c.weighting = FrameWeighting(Choice(*w, o.At("weights"), WeightingWords()));
}

// Patterns, folders and file names: one string or an array of them.
std::vector<std::string> PatternList(const JsonValue& v, const std::string& where) {
    std::vector<std::string> items;
    // A single string becomes a one-item list; an empty array is refused like a missing file.
    if (v.kind == Kind::String) {
        items.push_back(v.text);
    } else {
        Expect(v, Kind::Array, where);
        for (std::size_t i = 0; i < v.items.size(); ++i) {
            Expect(v.items[i], Kind::String, where + "[" + std::to_string(i) + "]");
            items.push_back(v.items[i].text);
        }
    }
    if (items.empty()) Bad(where, "keine Datei angegeben");
    return items;
}

std::vector<std::string> Expand(const std::vector<std::string>& items, const std::string& folder,
                                const std::string& where) {
    try {
        // Errors from pattern expansion are thrown again with this key's path in front.
        return ExpandFilePatterns(items, folder);
    } catch (const CTextException& e) {
        Bad(where, e.what());
    }
}

// One kind of calibration frame: patterns (or one master file), or
// {"files": …, "method": …, "kappa": [l, h], "iterations": n}.
void ReadCalibrationFrames(const JsonValue& v, const std::string& where, const std::string& folder,
                           CalibrationFrames& out) {
    // A bare string or array is taken as patterns or one master file, and the combine settings
    // keep their defaults.
    if (v.kind != Kind::Object) {
        out.files = Expand(PatternList(v, where), folder, where);
        return;
    }
    const Obj o{v, where};
    OnlyKeys(v, where, {"files", "method", "kappa", "iterations"});
    if (!o["files"]) Bad(where, "\"files\" fehlt");
    out.files = Expand(PatternList(*o["files"], o.At("files")), folder, o.At("files"));
    if (const JsonValue* m = o["method"])
        // A master is never made by the artefact rejection: the words after it.
        out.combine.method = CombineMethod(
            1 + Choice(*m, o.At("method"), {CombineMethodWords().begin() + 1, CombineMethodWords().end()}));
    if (const JsonValue* k = o["kappa"]) {
        Expect(*k, Kind::Array, o.At("kappa"));
        if (k->items.size() != 2) Bad(o.At("kappa"), "braucht zwei Werte [unten, oben]");
        out.combine.kappaLow = float(Number(k->items[0], o.At("kappa"), 0.1, 100.0));
        out.combine.kappaHigh = float(Number(k->items[1], o.At("kappa"), 0.1, 100.0));
    }
    o.Int("iterations", out.combine.iterations, 1, 100);
}

// cacheFolder is given only for the top-level "calibration" block; the per-list blocks pass
// nullptr, so "masters" is refused there.
NightCalibration ReadCalibration(const Obj& o, const std::string& folder, std::string* cacheFolder) {
    OnlyKeys(o.v, o.where, {"bias", "darks", "flats", "darkFlats", "cosmetic", "scaleDark", "masters"});
    // Starting from the defaults means a frame kind left out keeps its default settings.
    NightCalibration c = DefaultNightCalibration();
    const std::pair<const char*, CalibrationFrames*> kinds[] = {
        {"bias", &c.bias}, {"darks", &c.darks}, {"flats", &c.flats}, {"darkFlats", &c.darkFlats}};
    for (const auto& [key, frames] : kinds)
        if (const JsonValue* v = o[key]) ReadCalibrationFrames(*v, o.At(key), folder, *frames);
    o.Bool("cosmetic", c.cosmetic);
    o.Bool("scaleDark", c.scaleDark);
    if (o["masters"]) {
        if (!cacheFolder) Bad(o.At("masters"), "nur im \"calibration\"-Block des Auftrags");
        // Resolved against the job folder, this replaces the default "masters" folder that
        // ParseStackJob set just before.
        o.Path("masters", *cacheFolder, folder);
    }
    return c;
}

}  // namespace

// folder is the job file's directory and the base for relative names; empty means the working
// directory.
NightJob ParseStackJob(const std::string& text, const std::string& folder) {
    JsonValue root;
    try {
        root = ParseJson(text);
    } catch (const JsonError& e) {
        throw CTextException(std::string("Fehler in der Auftragsdatei: ") + e.what());
    }
    const Obj top{root, "Auftrag"};
    OnlyKeys(root, "Auftrag", {"type", "layers", "referencePoints", "sizeFactor", "average", "removeArtefacts",
                               "removeBorders", "ratios", "memoryMB", "lists", "overlay", "refine", "combine",
                               "register", "registerOptions", "debayer", "calibration"});
    const AppSettings defaults;
    ImageType type = BW_IMAGE;
    if (const JsonValue* t = top["type"]) type = TypeFromName(*t, top.At("type"));
    std::uint16_t layers = 0;
    // layers stays 0 for the fixed types and must be given only for USERDEFINED_IMAGE.
    if (type == USERDEFINED_IMAGE) {
        if (!top["layers"]) Bad("Auftrag", "\"layers\" ist für USERDEFINED_IMAGE nötig");
        top.Int("layers", layers, 1, kMaxUserLayers);
    } else if (top["layers"]) {
        Bad(top.At("layers"), "nur für USERDEFINED_IMAGE");
    }

    NightJob file;
    // The default master folder sits beside the job file; it must be set before ReadCalibration,
    // which may overwrite it through "masters".
    file.cacheFolder = folder.empty() ? std::string("masters") : (fs::path(folder) / "masters").string();
    if (const JsonValue* c = top["calibration"])
        file.calibration = ReadCalibration(Obj{*c, top.At("calibration")}, folder, &file.cacheFolder);
    // Registration is read before the lists, so entry reading knows whether reference points may
    // be left out.
    if (const JsonValue* r = top["register"]) {
        Expect(*r, Kind::String, top.At("register"));
        if (r->text != "auto") Bad(top.At("register"), "erlaubt ist nur \"auto\"");
        file.autoRegister = ReadRegisterOptions(top["registerOptions"], top.At("registerOptions"));
    } else if (top["registerOptions"]) {
        Bad(top.At("registerOptions"), "nur zusammen mit \"register\": \"auto\"");
    }
    CompositeJob& job = file.composite;
    // Built from type and layers before any option below, because it fixes lists.size() and the
    // factor counts; the options then overwrite its defaults.
    job = NewCompositeJob(type, layers, defaults);
    top.Int("referencePoints", job.referencePoints, 1, 4);
    top.Num("sizeFactor", job.sizeFactor, 0.01, 100.0);
    top.Bool("average", job.average);
    top.Bool("removeArtefacts", job.removeArtefacts);
    top.Bool("removeBorders", job.removeBorders);
    top.Int("memoryMB", job.memoryMB, 1, 1 << 20);
    // Copied after memoryMB has been read, so the value from the file applies to masters as well.
    file.masterMemoryMB = job.memoryMB;  // one limit for the whole night
    if (const JsonValue* c = top["combine"]) ReadCombine(Obj{*c, top.At("combine")}, job.combine);
    if (const JsonValue* d = top["debayer"]) {
        if (type != RGB_IMAGE) Bad(top.At("debayer"), "nur für RGB_IMAGE");
        job.debayer = DebayerFrom(*d, top.At("debayer"));
    }
    if (const JsonValue* r = top["ratios"]) {
        Expect(*r, Kind::Array, top.At("ratios"));
        if (r->items.size() != 3) Bad(top.At("ratios"), "drei Verhältnisse R, G, B");
        job.redRatio = float(Number(r->items[0], top.At("ratios"), 0.0001, 10000.0));
        job.greenRatio = float(Number(r->items[1], top.At("ratios"), 0.0001, 10000.0));
        job.blueRatio = float(Number(r->items[2], top.At("ratios"), 0.0001, 10000.0));
    }

    if (const JsonValue* lists = top["lists"]) {
        Expect(*lists, Kind::Array, top.At("lists"));
        // Fewer lists than the type has leaves the remaining lists as the new job made them; more
        // are refused.
        if (lists->items.size() > job.lists.size())
            Bad(top.At("lists"), "dieser Bildtyp hat " + std::to_string(job.lists.size()) +
                                     (job.IsGrey() ? " Liste (die Gesamtliste)" : " Listen (die Kanäle, dann die Gesamtliste)"));
        for (std::size_t l = 0; l < lists->items.size(); ++l) {
            const Obj o{lists->items[l], top.At("lists") + "[" + std::to_string(l) + "]"};
            OnlyKeys(o.v, o.where, {"darkFlat", "entries", "calibration"});
            if (const JsonValue* df = o["darkFlat"]) ReadDarkFlat(Obj{*df, o.At("darkFlat")}, job.lists[l].darkFlat, folder);
            if (const JsonValue* c = o["calibration"]) {
                // Sized to all lists so listCalibration[l] stays aligned with lists[l]; lists
                // without a block keep default-constructed entries.
                file.listCalibration.resize(job.lists.size());
                file.listCalibration[l] = ReadCalibration(Obj{*c, o.At("calibration")}, folder, nullptr);
            }
            if (const JsonValue* entries = o["entries"]) {
                // A pattern gives entries without points: they are found by the
                // registration, or the frames are taken as aligned (one point at 0, 0).
                auto addFiles = [&](const std::vector<std::string>& files, const std::string& where) {
                    if (!file.autoRegister && job.referencePoints > 1)
                        Bad(where, "Bilder aus einem Muster haben keine Referenzpunkte: dafür ist \"register\": "
                                   "\"auto\" nötig (oder \"referencePoints\": 1 für schon ausgerichtete Bilder)");
                    for (const std::string& f : files) {
                        CompositeEntry e = NewCompositeEntry(job, int(l));
                        e.file = f;
                        job.lists[l].entries.push_back(std::move(e));
                    }
                };
                // A string is one pattern; in an array, strings are patterns and objects single
                // entries, added in array order.
                if (entries->kind == Kind::String) {
                    addFiles(Expand({entries->text}, folder, o.At("entries")), o.At("entries"));
                } else {
                    Expect(*entries, Kind::Array, o.At("entries"));
                    for (std::size_t i = 0; i < entries->items.size(); ++i) {
                        const std::string where = o.At("entries") + "[" + std::to_string(i) + "]";
                        if (entries->items[i].kind == Kind::String) {
                            addFiles(Expand({entries->items[i].text}, folder, where), where);
                            continue;
                        }
                        const Obj eo{entries->items[i], where};
                        OnlyKeys(eo.v, eo.where, {"file", "enabled", "factors", "ref"});
                        CompositeEntry e = NewCompositeEntry(job, int(l));
                        // The factor count depends on the list, so each list checks its own limit.
                        ReadEntry(eo, e, job.FactorCount(int(l)), job.referencePoints, folder,
                                  file.autoRegister.has_value());
                        job.lists[l].entries.push_back(std::move(e));
                    }
                }
            }
        }
    }
    if (const JsonValue* overlay = top["overlay"]) {
        Expect(*overlay, Kind::Array, top.At("overlay"));
        for (std::size_t i = 0; i < overlay->items.size(); ++i) {
            const Obj eo{overlay->items[i], top.At("overlay") + "[" + std::to_string(i) + "]"};
            OnlyKeys(eo.v, eo.where, {"file", "enabled", "ref", "filter", "transparent"});
            OverlayEntry e;
            // Overlay defaults come from one packed setting: the low four bits give the filter and
            // bit 4 the transparency.
            const int packed = defaults.m_Reg_nOverlayForming_bInvert_bTransparency_nMethod;
            e.filter = std::uint16_t(packed & 0xF);
            e.transparent = (packed & 0x10) != 0;
            // factorCount 0 because overlay entries take no factors; OnlyKeys above already
            // refuses the key.
            ReadEntry(eo, e, 0, job.referencePoints, folder, file.autoRegister.has_value());
            // Read after ReadEntry, so explicit values override the packed defaults.
            eo.Int("filter", e.filter, 0, 3);
            eo.Bool("transparent", e.transparent);
            job.overlay.push_back(std::move(e));
        }
    }
    if (const JsonValue* refine = top["refine"]) {
        const Obj o{*refine, top.At("refine")};
        OnlyKeys(*refine, o.where, {"methods", "search", "gravity"});
        // Starts from the settings' search parameters; each array given replaces one field for all
        // four reference points, whatever referencePoints is.
        RefSearchSet params = SearchParamsFromSettings(defaults);
        // `set` is the field setter passed per call, so one reader serves methods, search and
        // gravity.
        auto four = [&](const char* key, auto set, long lo, long hi) {
            const JsonValue* a = o[key];
            if (!a) return;
            Expect(*a, Kind::Array, o.At(key));
            if (a->items.size() != 4) Bad(o.At(key), "ein Wert je Referenzpunkt (4)");
            for (int i = 0; i < 4; ++i) set(params[i], Integer(a->items[i], o.At(key), lo, hi));
        };
        four("methods", [](RefSearchParams& p, long v) { p.method = RefSearchMethod(v); }, 0, 4);
        four("search", [](RefSearchParams& p, long v) { p.search = std::uint16_t(v); }, 0, kMaxSearchHalfSize);
        four("gravity", [](RefSearchParams& p, long v) { p.gravity = std::uint16_t(v); }, 0, kMaxCentroidHalfSize);
        file.refine = params;
    }
    return file;
}

NightJob ReadStackJob(const std::string& path) {
    // Binary mode hands the bytes to the parser unchanged.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw CTextException("Die Auftragsdatei " + path + " konnte nicht geöffnet werden!");
    std::ostringstream text;
    text << in.rdbuf();
    // The limit is 64 << 20 = 67,108,864 bytes, checked after the whole file has been read.
    if (text.str().size() > (64u << 20)) throw CTextException("Die Auftragsdatei " + path + " ist zu groß!");
    // For a bare name such as "job.json" the parent path is empty, so relative names stay relative
    // to the working directory.
    return ParseStackJob(text.str(), fs::path(path).parent_path().string());
}
