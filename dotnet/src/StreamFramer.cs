// SPDX-License-Identifier: BSD-2-Clause
// The framing of a stream cut into chunks, by the rules of include/diamond2_stream.hpp (the
// framing the library's file functions and the command-line tool run), over the same calls of
// the native interface: the padded length from diamond2_cipher_encrypted_length, the data
// length and the layout check from diamond2_cipher_decrypted_length, the enciphering of whole
// blocks left to the caller (diamond2_encrypt_blocks). The bytes are theirs wherever the stream
// is cut.
using System;

namespace Diamond2
{
    // What to do with one chunk, in this order: encipher its first bytes in place, write its first
    // bytes, write the trailer byte, and begin the next chunk with the bytes after the enciphered
    // ones.
    internal struct ChunkFrame
    {
        public int Encipher;  // whole blocks
        public int Emit;      // at most Encipher bytes
        public bool WritesTrailer;
        public byte Trailer;  // the number of padding bytes
        public int Carry;     // at most StreamFramer.MostCarried bytes
        public bool End;      // nothing more is to be read
    }

    // The caller reads the input in chunks into a buffer whose first bytes are the carry of the
    // chunk before, and calls Frame once for every read, the read of nothing that ends the input
    // included. Encrypting, every read but the last must bring whole blocks: a read that brings a
    // part of a block ends the data, its chunk padded with zeros to whole blocks and the trailer
    // byte after it (after whole blocks, a trailer byte 0 follows the read of nothing).
    // Decrypting, the last block and the byte after it are carried from chunk to chunk until the
    // input ends, when the trailer byte says how much of them is data, so the input may be cut
    // anywhere.
    internal sealed class StreamFramer
    {
        /// <summary>
        /// The most a frame carries: a block and the trailer byte held back, and a part of a block.
        /// </summary>
        public const int MostCarried = 32;

        readonly Cipher cipher;
        readonly bool decrypting;
        bool padded;  // encrypting: the last block is padded and its trailer framed

        public StreamFramer(Cipher cipher, bool decrypting)
        {
            this.cipher = cipher;
            this.decrypting = decrypting;
        }

        /// <summary>
        /// chunk holds held bytes: the carry of the frame before, then the fresh bytes of this read,
        /// none at the input's end. Encrypting, the padding is written into chunk after them, which
        /// must have room for held rounded up to whole blocks. Throws Diamond2Exception -61 at the
        /// end of an input that is not encrypted data of the cipher's block size.
        /// </summary>
        public ChunkFrame Frame(byte[] chunk, int held, int fresh)
        {
            return decrypting ? FrameDecryption(chunk, held, fresh) : FrameEncryption(chunk, held, fresh);
        }

        ChunkFrame FrameEncryption(byte[] chunk, int held, int fresh)
        {
            ChunkFrame frame = new ChunkFrame();
            if (fresh == 0) {
                // After whole blocks, or nothing at all, the trailer says there is no padding.
                frame.End = true;
                frame.WritesTrailer = !padded;
                return frame;
            }
            if (padded) throw new InvalidOperationException("diamond2: data framed after the padded end of a stream");
            int paddedLength = (int)(cipher.EncryptedLength(held) - 1);
            Array.Clear(chunk, held, paddedLength - held);
            frame.Encipher = frame.Emit = paddedLength;
            if (paddedLength != held) {
                frame.WritesTrailer = true;
                frame.Trailer = (byte)(paddedLength - held);
                padded = true;
            }
            return frame;
        }

        ChunkFrame FrameDecryption(byte[] chunk, int held, int fresh)
        {
            ChunkFrame frame = new ChunkFrame();
            int blockSize = cipher.BlockSize;
            if (fresh == 0) {
                // Whatever went out before was whole blocks, so held has the length and the
                // padding of the whole input.
                frame.End = true;
                byte trailer = held > 0 ? chunk[held - 1] : (byte)0;
                frame.Emit = (int)cipher.DecryptedLength(held, trailer);
                frame.Encipher = held - 1;
                return frame;
            }
            int holdBack = blockSize + 1;
            int ready = held > holdBack ? (held - holdBack) / blockSize * blockSize : 0;
            frame.Encipher = frame.Emit = ready;
            frame.Carry = held - ready;
            return frame;
        }
    }
}
