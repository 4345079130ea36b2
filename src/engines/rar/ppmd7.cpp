// PPMd variant H (Dmitry Shkarin's model) as used by RAR 3.x, with its sub-allocator of
// 12-byte units. All model links are 32-bit offsets into one heap, checked on every access,
// so damaged input can make the decoder fail but never reach outside the heap.
#include "engines/rar/ppmd7.h"

#include <cstdlib>
#include <cstring>

namespace qm::engines::rar {

namespace {

constexpr uint32_t kUnit = 12;
constexpr int kIndexes = 38;
constexpr int kMaxOrder = 64;
constexpr int kPeriodBits = 7;
constexpr int kTotBits = 14;
constexpr int kInterval = 1 << kPeriodBits;
constexpr int kBinScale = 1 << kTotBits;
constexpr int kMaxFreq = 124;
constexpr uint32_t kTop = 1u << 24;
constexpr uint32_t kBot = 1u << 15;

struct See2 {
  uint16_t summ;
  uint8_t shift;
  uint8_t count;
  void Init(int initVal) {
    shift = kPeriodBits - 4;
    summ = uint16_t(initVal << shift);
    count = 4;
  }
  unsigned Mean() {
    unsigned r = summ >> shift;
    summ = uint16_t(summ - r);
    return r + (r == 0);
  }
  void Update() {
    if (shift < kPeriodBits && --count == 0) {
      summ = uint16_t(summ + summ);
      count = uint8_t(3 << shift++);
    }
  }
};

// A state copied out of the heap.
struct State {
  uint8_t symbol;
  uint8_t freq;
  uint32_t successor;
};

}  // namespace

struct Ppmd7::Impl {
  // ---- heap ----
  uint8_t* heap = nullptr;
  uint32_t heapSize = 0;  // bytes addressable
  uint32_t heapStart = 0, heapEnd = 0, text = 0, unitsStart = 0, loUnit = 0, hiUnit = 0;
  uint32_t subAllocatorSize = 0;
  uint32_t freeList[kIndexes] = {};
  uint8_t indx2Units[kIndexes];
  uint8_t units2Indx[128];
  int glueCount = 0;
  bool bad = false;

  // ---- model ----
  uint32_t minContext = 0, maxContext = 0, foundState = 0;
  unsigned numMasked = 0, initEsc = 0, maxOrder = 0;
  int orderFall = 0, runLength = 0, initRL = 0;
  uint8_t charMask[256];
  uint8_t ns2Indx[256], ns2BSIndx[256], hb2Flag[256];
  uint8_t escCount = 0, prevSuccess = 0, hiBitsFlag = 0;
  uint16_t binSumm[128][64];
  See2 see2[25][16];
  See2 dummySee2;

  // ---- range decoder ----
  uint32_t low = 0, code = 0, range = 0;
  uint32_t lowCount = 0, highCount = 0, scale = 0;
  BitInput* in = nullptr;

  Impl() {
    int i, k;
    for (i = 0, k = 1; i < 4; ++i, k += 1) indx2Units[i] = uint8_t(k);
    for (k++; i < 8; ++i, k += 2) indx2Units[i] = uint8_t(k);
    for (k++; i < 12; ++i, k += 3) indx2Units[i] = uint8_t(k);
    for (k++; i < kIndexes; ++i, k += 4) indx2Units[i] = uint8_t(k);
    for (k = 0, i = 0; k < 128; ++k) {
      i += indx2Units[i] < k + 1;
      units2Indx[k] = uint8_t(i);
    }
  }
  ~Impl() { std::free(heap); }

  // ---- checked heap access ----
  bool In(uint32_t off, uint32_t n) {
    if (off == 0 || uint64_t(off) + n > heapSize) {
      bad = true;
      return false;
    }
    return true;
  }
  uint8_t U8(uint32_t o) { return In(o, 1) ? heap[o] : 0; }
  void SetU8(uint32_t o, uint8_t v) {
    if (In(o, 1)) heap[o] = v;
  }
  uint16_t U16(uint32_t o) {
    uint16_t v = 0;
    if (In(o, 2)) std::memcpy(&v, heap + o, 2);
    return v;
  }
  void SetU16(uint32_t o, uint16_t v) {
    if (In(o, 2)) std::memcpy(heap + o, &v, 2);
  }
  uint32_t U32(uint32_t o) {
    uint32_t v = 0;
    if (In(o, 4)) std::memcpy(&v, heap + o, 4);
    return v;
  }
  void SetU32(uint32_t o, uint32_t v) {
    if (In(o, 4)) std::memcpy(heap + o, &v, 4);
  }

  // Context: NumStats u16 | SummFreq u16 | Stats u32 | Suffix u32; a context with one
  // state keeps it in place of SummFreq and Stats.
  uint16_t NumStats(uint32_t c) { return U16(c); }
  void SetNumStats(uint32_t c, unsigned v) { SetU16(c, uint16_t(v)); }
  uint16_t SummFreq(uint32_t c) { return U16(c + 2); }
  void SetSummFreq(uint32_t c, unsigned v) { SetU16(c + 2, uint16_t(v)); }
  uint32_t Stats(uint32_t c) { return U32(c + 4); }
  void SetStats(uint32_t c, uint32_t v) { SetU32(c + 4, v); }
  uint32_t Suffix(uint32_t c) { return U32(c + 8); }
  void SetSuffix(uint32_t c, uint32_t v) { SetU32(c + 8, v); }
  static uint32_t OneState(uint32_t c) { return c + 2; }

  // State: Symbol u8 | Freq u8 | Successor u32 (6 bytes).
  uint8_t Sym(uint32_t s) { return U8(s); }
  uint8_t Freq(uint32_t s) { return U8(s + 1); }
  void SetFreq(uint32_t s, unsigned f) { SetU8(s + 1, uint8_t(f)); }
  uint32_t Succ(uint32_t s) { return U32(s + 2); }
  void SetSucc(uint32_t s, uint32_t v) { SetU32(s + 2, v); }
  State Get(uint32_t s) { return State{Sym(s), Freq(s), Succ(s)}; }
  void Put(uint32_t s, const State& st) {
    SetU8(s, st.symbol);
    SetU8(s + 1, st.freq);
    SetU32(s + 2, st.successor);
  }
  void Swap(uint32_t a, uint32_t b) {
    State x = Get(a), y = Get(b);
    Put(a, y);
    Put(b, x);
  }

  // ---- sub-allocator ----
  static uint32_t U2B(uint32_t nu) { return nu * kUnit; }

  void InsertNode(uint32_t p, int indx) {
    SetU32(p, freeList[indx]);
    freeList[indx] = p;
  }
  uint32_t RemoveNode(int indx) {
    uint32_t r = freeList[indx];
    freeList[indx] = U32(r);
    return r;
  }
  void SplitBlock(uint32_t p, int oldIndx, int newIndx) {
    uint32_t diff = indx2Units[oldIndx] - indx2Units[newIndx];
    p += U2B(indx2Units[newIndx]);
    int i = units2Indx[diff - 1];
    if (indx2Units[i] != diff) {
      InsertNode(p, --i);
      p += U2B(indx2Units[i]);
      diff -= indx2Units[i];
    }
    InsertNode(p, units2Indx[diff - 1]);
  }

  // Free block layout while gluing: Stamp u16 | NU u16 | next u32 | prev u32.
  void GlueFreeBlocks() {
    // A list head outside the heap's units: offset heapStart - kUnit is reserved for it.
    const uint32_t head = heapStart - kUnit;
    SetU32(head + 4, head);
    SetU32(head + 8, head);
    if (loUnit != hiUnit) SetU16(loUnit, 0);
    for (int i = 0; i < kIndexes; ++i) {
      while (freeList[i] != 0 && !bad) {
        uint32_t p = RemoveNode(i);
        // insert after head
        uint32_t next = U32(head + 4);
        SetU32(p + 8, head);
        SetU32(p + 4, next);
        SetU32(next + 8, p);
        SetU32(head + 4, p);
        SetU16(p, 0xffff);
        SetU16(p + 2, indx2Units[i]);
      }
    }
    for (uint32_t p = U32(head + 4); p != head && !bad; p = U32(p + 4)) {
      for (;;) {
        uint32_t p1 = p + U2B(U16(p + 2));
        if (p1 + 4 > heapEnd + kUnit || U16(p1) != 0xffff) break;
        if (uint32_t(U16(p + 2)) + U16(p1 + 2) >= 0x10000) break;
        // unlink p1
        uint32_t n = U32(p1 + 4), pr = U32(p1 + 8);
        SetU32(pr + 4, n);
        SetU32(n + 8, pr);
        SetU16(p + 2, uint16_t(U16(p + 2) + U16(p1 + 2)));
        SetU16(p1, 0);
      }
    }
    for (uint32_t p = U32(head + 4); p != head && !bad;) {
      uint32_t nextBlock = U32(p + 4);
      uint32_t sz = U16(p + 2);
      for (; sz > 128; sz -= 128, p += U2B(128)) InsertNode(p, kIndexes - 1);
      int i = units2Indx[sz - 1];
      if (indx2Units[i] != sz) {
        uint32_t k = sz - indx2Units[--i];
        InsertNode(p + U2B(sz - k), int(k - 1));
      }
      InsertNode(p, i);
      p = nextBlock;
    }
  }

  uint32_t AllocUnitsRare(int indx) {
    if (glueCount == 0) {
      glueCount = 255;
      GlueFreeBlocks();
      if (freeList[indx] != 0) return RemoveNode(indx);
    }
    int i = indx;
    do {
      if (++i == kIndexes) {
        glueCount--;
        uint32_t bytes = U2B(indx2Units[indx]);
        if (unitsStart - text > bytes) {
          unitsStart -= bytes;
          return unitsStart;
        }
        return 0;
      }
    } while (freeList[i] == 0);
    uint32_t r = RemoveNode(i);
    SplitBlock(r, i, indx);
    return r;
  }
  uint32_t AllocUnits(unsigned nu) {
    int indx = units2Indx[nu - 1];
    if (freeList[indx] != 0) return RemoveNode(indx);
    uint32_t r = loUnit;
    uint32_t bytes = U2B(indx2Units[indx]);
    if (hiUnit - loUnit >= bytes) {
      loUnit += bytes;
      return r;
    }
    return AllocUnitsRare(indx);
  }
  uint32_t AllocContext() {
    if (hiUnit != loUnit) return hiUnit -= kUnit;
    if (freeList[0] != 0) return RemoveNode(0);
    return AllocUnitsRare(0);
  }
  uint32_t ExpandUnits(uint32_t old, unsigned oldNU) {
    int i0 = units2Indx[oldNU - 1], i1 = units2Indx[oldNU];
    if (i0 == i1) return old;
    uint32_t p = AllocUnits(oldNU + 1);
    if (p != 0 && In(p, U2B(oldNU)) && In(old, U2B(oldNU))) {
      std::memmove(heap + p, heap + old, U2B(oldNU));
      InsertNode(old, i0);
    }
    return p;
  }
  uint32_t ShrinkUnits(uint32_t old, unsigned oldNU, unsigned newNU) {
    int i0 = units2Indx[oldNU - 1], i1 = units2Indx[newNU - 1];
    if (i0 == i1) return old;
    if (freeList[i1] != 0) {
      uint32_t p = RemoveNode(i1);
      if (In(p, U2B(newNU)) && In(old, U2B(newNU))) {
        std::memmove(heap + p, heap + old, U2B(newNU));
      }
      InsertNode(old, i0);
      return p;
    }
    SplitBlock(old, i0, i1);
    return old;
  }
  void FreeUnits(uint32_t p, unsigned nu) { InsertNode(p, units2Indx[nu - 1]); }

  bool StartSubAllocator(uint32_t size) {
    uint32_t alloc = size / kUnit * kUnit + kUnit;
    if (heap && subAllocatorSize == size) return true;
    std::free(heap);
    heap = nullptr;
    subAllocatorSize = 0;
    // Two reserved units in front: offset 0 stays invalid, and the glue list head.
    uint64_t total = uint64_t(alloc) + 2 * kUnit + 16;
    heap = static_cast<uint8_t*>(std::calloc(size_t(total), 1));
    if (!heap) return false;
    heapSize = uint32_t(total);
    heapStart = 2 * kUnit;
    heapEnd = heapStart + alloc - kUnit;
    subAllocatorSize = size;
    return true;
  }
  void InitSubAllocator() {
    std::memset(freeList, 0, sizeof freeList);
    text = heapStart;
    hiUnit = heapStart + subAllocatorSize;
    uint32_t diff = kUnit * (subAllocatorSize / 8 / kUnit * 7);
    loUnit = unitsStart = hiUnit - diff;
    glueCount = 0;
  }

  // ---- model ----
  void RestartModel() {
    std::memset(charMask, 0, sizeof charMask);
    InitSubAllocator();
    initRL = -int(maxOrder < 12 ? maxOrder : 12) - 1;
    minContext = maxContext = AllocContext();
    SetSuffix(minContext, 0);
    orderFall = int(maxOrder);
    SetNumStats(minContext, 256);
    SetSummFreq(minContext, 257);
    foundState = AllocUnits(256 / 2);
    SetStats(minContext, foundState);
    for (unsigned i = 0; i < 256; ++i) Put(foundState + i * 6, State{uint8_t(i), 1, 0});
    runLength = initRL;
    prevSuccess = 0;
    static const uint16_t kInitBinEsc[] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3,
                                           0x64A1, 0x5ABC, 0x6632, 0x6051};
    for (int i = 0; i < 128; ++i) {
      for (int k = 0; k < 8; ++k) {
        for (int m = 0; m < 64; m += 8) {
          binSumm[i][k + m] = uint16_t(kBinScale - kInitBinEsc[k] / (i + 2));
        }
      }
    }
    for (int i = 0; i < 25; ++i) {
      for (int k = 0; k < 16; ++k) see2[i][k].Init(5 * i + 10);
    }
  }

  void StartModel(unsigned order) {
    escCount = 1;
    maxOrder = order;
    RestartModel();
    ns2BSIndx[0] = 0;
    ns2BSIndx[1] = 2;
    std::memset(ns2BSIndx + 2, 4, 9);
    std::memset(ns2BSIndx + 11, 6, 256 - 11);
    int i;
    for (i = 0; i < 3; ++i) ns2Indx[i] = uint8_t(i);
    for (int m = i, k = 1, step = 1; i < 256; ++i) {
      ns2Indx[i] = uint8_t(m);
      if (!--k) {
        k = ++step;
        ++m;
      }
    }
    std::memset(hb2Flag, 0, 0x40);
    std::memset(hb2Flag + 0x40, 8, 0x100 - 0x40);
    dummySee2.shift = kPeriodBits;
    dummySee2.summ = 0;
    dummySee2.count = 64;
  }

  uint32_t CreateChild(uint32_t ctx, uint32_t stateOff, const State& first) {
    uint32_t c = AllocContext();
    if (c == 0) return 0;
    SetNumStats(c, 1);
    Put(OneState(c), first);
    SetSuffix(c, ctx);
    SetSucc(stateOff, c);
    return c;
  }

  uint32_t CreateSuccessors(bool skip, uint32_t p1) {
    uint32_t pc = minContext;
    uint32_t upBranch = Succ(foundState);
    uint32_t ps[kMaxOrder];
    int n = 0;
    uint32_t p = 0;
    uint8_t fsSym = Sym(foundState);
    if (!skip) {
      ps[n++] = foundState;
      if (Suffix(pc) == 0) goto noLoop;
    }
    if (p1 != 0) {
      p = p1;
      pc = Suffix(pc);
      goto loopEntry;
    }
    do {
      pc = Suffix(pc);
      if (NumStats(pc) != 1) {
        p = Stats(pc);
        for (unsigned guard = 0; Sym(p) != fsSym; ++guard) {
          p += 6;
          if (guard > 256 || bad) return 0;
        }
      } else {
        p = OneState(pc);
      }
    loopEntry:
      if (Succ(p) != upBranch) {
        pc = Succ(p);
        break;
      }
      if (n >= kMaxOrder) return 0;
      ps[n++] = p;
    } while (Suffix(pc) != 0 && !bad);
  noLoop:
    if (n == 0) return pc;
    State up;
    up.symbol = U8(upBranch);
    up.successor = upBranch + 1;
    if (NumStats(pc) != 1) {
      if (pc <= text) return 0;
      p = Stats(pc);
      for (unsigned guard = 0; Sym(p) != up.symbol; ++guard) {
        p += 6;
        if (guard > 256 || bad) return 0;
      }
      unsigned cf = Freq(p) - 1u;
      unsigned s0 = SummFreq(pc) - NumStats(pc) - cf;
      up.freq = uint8_t(1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((2 * cf + 3 * s0 - 1) / (2 * s0))));
    } else {
      up.freq = Freq(OneState(pc));
    }
    do {
      pc = CreateChild(pc, ps[--n], up);
      if (pc == 0 || bad) return 0;
    } while (n != 0);
    return pc;
  }

  void UpdateModel() {
    State fs = Get(foundState);
    uint32_t p = 0, pc;
    if (fs.freq < kMaxFreq / 4 && (pc = Suffix(minContext)) != 0) {
      if (NumStats(pc) != 1) {
        p = Stats(pc);
        if (Sym(p) != fs.symbol) {
          unsigned guard = 0;
          do {
            p += 6;
          } while (Sym(p) != fs.symbol && ++guard < 257 && !bad);
          if (Freq(p) >= Freq(p - 6)) {
            Swap(p, p - 6);
            p -= 6;
          }
        }
        if (Freq(p) < kMaxFreq - 9) {
          SetFreq(p, Freq(p) + 2u);
          SetSummFreq(pc, SummFreq(pc) + 2u);
        }
      } else {
        p = OneState(pc);
        SetFreq(p, Freq(p) + (Freq(p) < 32));
      }
    }
    if (orderFall == 0) {
      minContext = maxContext = CreateSuccessors(true, p);
      SetSucc(foundState, minContext);
      if (minContext == 0) {
        Restart();
      }
      return;
    }
    SetU8(text, fs.symbol);
    text++;
    uint32_t successor = text;
    if (text >= unitsStart) {
      Restart();
      return;
    }
    if (fs.successor != 0) {
      if (fs.successor <= text) {
        fs.successor = CreateSuccessors(false, p);
        if (fs.successor == 0) {
          Restart();
          return;
        }
      }
      if (--orderFall == 0) {
        successor = fs.successor;
        text -= (maxContext != minContext);
      }
    } else {
      SetSucc(foundState, successor);
      fs.successor = minContext;
    }
    unsigned ns = NumStats(minContext);
    unsigned s0 = SummFreq(minContext) - ns - (fs.freq - 1u);
    for (pc = maxContext; pc != minContext && !bad; pc = Suffix(pc)) {
      unsigned ns1 = NumStats(pc);
      if (ns1 != 1) {
        if ((ns1 & 1) == 0) {
          uint32_t st = ExpandUnits(Stats(pc), ns1 >> 1);
          if (st == 0) {
            Restart();
            return;
          }
          SetStats(pc, st);
        }
        unsigned sf = SummFreq(pc);
        sf += (2 * ns1 < ns) + 2 * ((4 * ns1 <= ns) & (sf <= 8 * ns1));
        SetSummFreq(pc, sf);
      } else {
        uint32_t np = AllocUnits(1);
        if (np == 0) {
          Restart();
          return;
        }
        State one = Get(OneState(pc));
        Put(np, one);
        SetStats(pc, np);
        unsigned f = one.freq;
        f = f < kMaxFreq / 4 - 1 ? f + f : kMaxFreq - 4;
        SetFreq(np, f);
        SetSummFreq(pc, f + initEsc + (ns > 3));
      }
      unsigned sfreq = SummFreq(pc);
      unsigned cf = 2 * fs.freq * (sfreq + 6);
      unsigned sf = s0 + sfreq;
      if (cf < 6 * sf) {
        cf = 1 + (cf > sf) + (cf >= 4 * sf);
        SetSummFreq(pc, sfreq + 3);
      } else {
        cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
        SetSummFreq(pc, sfreq + cf);
      }
      uint32_t np = Stats(pc) + ns1 * 6;
      Put(np, State{fs.symbol, uint8_t(cf), successor});
      SetNumStats(pc, ns1 + 1);
    }
    maxContext = minContext = fs.successor;
  }

  void Restart() {
    RestartModel();
    escCount = 0;
  }

  void Rescale() {
    uint32_t ctx = minContext;
    unsigned oldNS = NumStats(ctx);
    int i = int(oldNS) - 1;
    uint32_t stats = Stats(ctx);
    uint32_t p;
    for (p = foundState; p != stats && p > stats && !bad; p -= 6) Swap(p, p - 6);
    SetFreq(stats, Freq(stats) + 4u);
    SetSummFreq(ctx, SummFreq(ctx) + 4u);
    int escFreq = int(SummFreq(ctx)) - Freq(p);
    int adder = orderFall != 0;
    unsigned f = (Freq(p) + adder) >> 1;
    SetFreq(p, f);
    unsigned summ = f;
    do {
      p += 6;
      escFreq -= Freq(p);
      f = (Freq(p) + adder) >> 1;
      SetFreq(p, f);
      summ += f;
      if (Freq(p) > Freq(p - 6)) {
        State tmp = Get(p);
        uint32_t p1 = p;
        do {
          Put(p1, Get(p1 - 6));
          p1 -= 6;
        } while (p1 != stats && tmp.freq > Freq(p1 - 6) && !bad);
        Put(p1, tmp);
      }
    } while (--i > 0 && !bad);
    SetSummFreq(ctx, summ);
    if (Freq(p) == 0) {
      i = 0;
      do {
        ++i;
        p -= 6;
      } while (Freq(p) == 0 && p > stats && !bad);
      escFreq += i;
      unsigned ns = oldNS - unsigned(i);
      SetNumStats(ctx, ns);
      if (ns == 1) {
        State tmp = Get(stats);
        do {
          tmp.freq = uint8_t(tmp.freq - (tmp.freq >> 1));
          escFreq >>= 1;
        } while (escFreq > 1);
        FreeUnits(stats, (oldNS + 1) >> 1);
        foundState = OneState(ctx);
        Put(foundState, tmp);
        return;
      }
    }
    escFreq -= escFreq >> 1;
    SetSummFreq(ctx, SummFreq(ctx) + unsigned(escFreq));
    unsigned n0 = (oldNS + 1) >> 1, n1 = (NumStats(ctx) + 1u) >> 1;
    if (n0 != n1) SetStats(ctx, ShrinkUnits(stats, n0, n1));
    foundState = Stats(ctx);
  }

  // ---- range decoder ----
  uint32_t CurrentCount() {
    range /= scale;
    return range == 0 ? UINT32_MAX : (code - low) / range;
  }
  uint32_t CurrentShiftCount(int shift) {
    range >>= shift;
    return range == 0 ? UINT32_MAX : (code - low) / range;
  }
  void DecodeRange() {
    low += range * lowCount;
    range *= highCount - lowCount;
  }
  void Normalize() {
    for (;;) {
      if ((low ^ (low + range)) >= kTop) {
        if (range >= kBot) break;
        range = (0u - low) & (kBot - 1);
      }
      code = (code << 8) | in->Byte();
      range <<= 8;
      low <<= 8;
    }
  }

  See2* MakeEscFreq2(unsigned diff) {
    unsigned ns = NumStats(minContext);
    if (ns != 256) {
      See2* s = &see2[ns2Indx[diff - 1]][0];
      s += (diff < unsigned(NumStats(Suffix(minContext))) - ns) +
           2 * (SummFreq(minContext) < 11 * ns) + 4 * (numMasked > diff) + hiBitsFlag;
      scale = s->Mean();
      return s;
    }
    scale = 1;
    return &dummySee2;
  }

  void DecodeBinSymbol() {
    uint32_t rs = OneState(minContext);
    hiBitsFlag = hb2Flag[Sym(foundState)];
    unsigned freq = Freq(rs);
    unsigned suffixStats = NumStats(Suffix(minContext));
    if (freq == 0 || freq > 128 || suffixStats == 0 || suffixStats > 256) {
      bad = true;
      return;
    }
    uint16_t& bs =
        binSumm[freq - 1][prevSuccess + ns2BSIndx[(suffixStats - 1) & 0xff] + hiBitsFlag +
                          2 * hb2Flag[Sym(rs)] + ((runLength >> 26) & 0x20)];
    if (CurrentShiftCount(kTotBits) < bs) {
      foundState = rs;
      SetFreq(rs, freq + (freq < 128));
      lowCount = 0;
      highCount = bs;
      bs = uint16_t(bs + kInterval - ((bs + (1 << (kPeriodBits - 2))) >> kPeriodBits));
      prevSuccess = 1;
      runLength++;
    } else {
      lowCount = bs;
      bs = uint16_t(bs - ((bs + (1 << (kPeriodBits - 2))) >> kPeriodBits));
      highCount = kBinScale;
      static const uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
      initEsc = kExpEscape[bs >> 10];
      numMasked = 1;
      charMask[Sym(rs)] = escCount;
      prevSuccess = 0;
      foundState = 0;
    }
  }

  void Update1(uint32_t p) {
    foundState = p;
    SetFreq(p, Freq(p) + 4u);
    SetSummFreq(minContext, SummFreq(minContext) + 4u);
    if (Freq(p) > Freq(p - 6)) {
      Swap(p, p - 6);
      foundState = p - 6;
      if (Freq(p - 6) > kMaxFreq) Rescale();
    }
  }

  bool DecodeSymbol1() {
    scale = SummFreq(minContext);
    uint32_t p = Stats(minContext);
    uint32_t count = CurrentCount();
    if (count >= scale) return false;
    unsigned hiCnt = Freq(p);
    if (count < hiCnt) {
      highCount = hiCnt;
      prevSuccess = 2 * hiCnt > scale;
      runLength += prevSuccess;
      foundState = p;
      hiCnt += 4;
      SetFreq(p, hiCnt);
      SetSummFreq(minContext, SummFreq(minContext) + 4u);
      if (hiCnt > kMaxFreq) Rescale();
      lowCount = 0;
      return true;
    }
    if (foundState == 0) return false;
    prevSuccess = 0;
    int i = NumStats(minContext) - 1;
    for (;;) {
      p += 6;
      hiCnt += Freq(p);
      if (hiCnt > count) break;
      if (--i == 0) {
        hiBitsFlag = hb2Flag[Sym(foundState)];
        lowCount = hiCnt;
        charMask[Sym(p)] = escCount;
        i = int(numMasked = NumStats(minContext)) - 1;
        foundState = 0;
        do {
          p -= 6;
          charMask[Sym(p)] = escCount;
        } while (--i > 0);
        highCount = scale;
        return true;
      }
      if (bad) return false;
    }
    highCount = hiCnt;
    lowCount = hiCnt - Freq(p);
    Update1(p);
    return true;
  }

  bool DecodeSymbol2() {
    unsigned ns = NumStats(minContext);
    if (ns <= numMasked) return false;
    int i = int(ns - numMasked);
    See2* s = MakeEscFreq2(unsigned(i));
    uint32_t ps[256];
    int n = 0;
    uint32_t p = Stats(minContext) - 6;
    unsigned hiCnt = 0;
    uint32_t last = Stats(minContext) + ns * 6;
    do {
      do {
        p += 6;
        if (p >= last || bad) return false;
      } while (charMask[Sym(p)] == escCount);
      hiCnt += Freq(p);
      if (n >= 256) return false;
      ps[n++] = p;
    } while (--i);
    scale += hiCnt;
    uint32_t count = CurrentCount();
    if (count >= scale) return false;
    int k = 0;
    p = ps[0];
    if (count < hiCnt) {
      hiCnt = 0;
      while ((hiCnt += Freq(p)) <= count) {
        if (++k >= n) return false;
        p = ps[k];
      }
      highCount = hiCnt;
      lowCount = hiCnt - Freq(p);
      s->Update();
      foundState = p;
      SetFreq(p, Freq(p) + 4u);
      SetSummFreq(minContext, SummFreq(minContext) + 4u);
      if (Freq(p) > kMaxFreq) Rescale();
      escCount++;
      runLength = initRL;
    } else {
      lowCount = hiCnt;
      highCount = scale;
      for (k = 0; k < n; ++k) charMask[Sym(ps[k])] = escCount;
      s->summ = uint16_t(s->summ + scale);
      numMasked = ns;
    }
    return true;
  }

  bool ContextOk(uint32_t c) { return c > text && c <= heapEnd; }

  int DecodeChar() {
    if (!ContextOk(minContext)) return -1;
    if (NumStats(minContext) != 1) {
      uint32_t st = Stats(minContext);
      if (st <= text || st > heapEnd) return -1;
      if (!DecodeSymbol1()) return -1;
    } else {
      DecodeBinSymbol();
    }
    if (bad) return -1;
    DecodeRange();
    while (foundState == 0) {
      Normalize();
      do {
        orderFall++;
        minContext = Suffix(minContext);
        if (!ContextOk(minContext) || bad) return -1;
      } while (NumStats(minContext) == numMasked);
      if (!DecodeSymbol2()) return -1;
      DecodeRange();
      if (bad) return -1;
    }
    int symbol = Sym(foundState);
    uint32_t succ = Succ(foundState);
    if (orderFall == 0 && succ > text) {
      minContext = maxContext = succ;
    } else {
      UpdateModel();
      if (escCount == 0) {
        escCount = 1;
        std::memset(charMask, 0, sizeof charMask);
      }
    }
    Normalize();
    if (bad) return -1;
    return symbol;
  }
};

Ppmd7::Ppmd7() : impl_(new Impl) {}
Ppmd7::~Ppmd7() {
  delete impl_;
}

bool Ppmd7::Start(uint32_t memBytes, unsigned maxOrder) {
  started_ = false;
  if (maxOrder < 2 || maxOrder > unsigned(kMaxOrder) || memBytes < 0x10000) return false;
  if (!impl_->StartSubAllocator(memBytes)) return false;
  impl_->bad = false;
  impl_->StartModel(maxOrder);
  started_ = !impl_->bad;
  return started_;
}

void Ppmd7::InitDecoder(BitInput& in) {
  impl_->in = &in;
  impl_->low = impl_->code = 0;
  impl_->range = 0xffffffffu;
  for (int i = 0; i < 4; ++i) impl_->code = (impl_->code << 8) | in.Byte();
}

int Ppmd7::DecodeSymbol(BitInput& in) {
  if (!started_) return -1;
  impl_->in = &in;
  int r = impl_->DecodeChar();
  if (r < 0) started_ = false;  // the model is unusable until the next reset
  return r;
}

}  // namespace qm::engines::rar
