// The function forms of the VITAL logic primitives (IEEE 1076.4
// VITAL_Primitives, built-in numbers 1792-1797, 1804-1821, 1840-1843,
// 1848-1850, 1854-1857, 1862-1865): gates, buffers, inverters,
// multiplexers and decoders.  Every function computes a value in 'U','X',
// '0','1' (or 'Z' for the three-state ones) and returns the result map's
// word for it.  They keep no state, touch no signal and report nothing.
#pragma once

#include <cstdint>
#include <span>

#include "kernel/builtins/vital.h"

namespace builtins::vital {

// ResultMap: four words indexed 'U','X','0','1'; ResultZMap: five words
// indexed 'U','X','0','1','Z'.
using ResultMap = const Word*;

enum class Gate { And, Or, Xor, Nand, Nor, Xnor };

// The gate families over any number of inputs (an empty list folds to the
// start value: '1' for AND, '0' for OR and XOR).
Word GateValue(Gate g, std::span<const Word> inputs);
Word GateMapped(Gate g, std::span<const Word> inputs, ResultMap map);

Word Buf(Word data, ResultMap map);
Word BufIf0(Word data, Word enable, ResultMap zmap);
Word BufIf1(Word data, Word enable, ResultMap zmap);
Word Ident(Word data, ResultMap zmap);
Word Inv(Word data, ResultMap map);
Word InvIf0(Word data, Word enable, ResultMap zmap);
Word InvIf1(Word data, Word enable, ResultMap zmap);

// The three-state tables without a map (the built-in tri-state cell uses
// BufIf1's).
Word BufIf1Value(Word data, Word enable);

// Multiplexers: storage element 0 is the leftmost element, the most
// significant of a select word; the select value names a data element
// counted from the right.
Word Mux2(Word data1, Word data0, Word dSel, ResultMap map);
Word Mux(std::span<const Word> data, std::span<const Word> dSel, ResultMap map);

// Decoders write their elements into out, storage order (element 0 the
// leftmost).  Decoder2: out[0] = Enable and Data, out[1] = Enable and not
// Data.  DecoderN: 2^data.size() elements; data.size() 0 gives one 'X'.
void Decoder2(Word data, Word enable, ResultMap map, Word* out);
void Decoder(std::span<const Word> data, Word enable, ResultMap map, Word* out);

// The result-area forms of the decoders (1862-1865).
void DecoderResult(Context& ctx, std::span<const Word> data, Word enable, ResultMap map, bool anyLength);
void Decoder2Result(Context& ctx, Word data, Word enable, ResultMap map);

}  // namespace builtins::vital
