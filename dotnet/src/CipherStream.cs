// SPDX-License-Identifier: BSD-2-Clause
// CipherStream: the encrypted layout over another stream, for data that does not fit in
// memory, in 64 KiB chunks framed as the library's file functions frame theirs (StreamFramer).
// Written to, it writes the transformed bytes to the stream beneath; read from, it reads the
// stream beneath and gives the transformed bytes.
using System;
using System.IO;

namespace Diamond2
{
    /// <summary>What a CipherStream does to the bytes that pass it.</summary>
    public enum CipherDirection
    {
        /// <summary>Data in, its encrypted form out.</summary>
        Encrypt,
        /// <summary>An encrypted form in, its data out.</summary>
        Decrypt,
    }

    /// <summary>Which way the bytes pass a CipherStream.</summary>
    public enum CipherStreamMode
    {
        /// <summary>Read the stream beneath and give the transformed bytes.</summary>
        Read,
        /// <summary>Take bytes and write the transformed bytes to the stream beneath.</summary>
        Write,
    }

    /// <summary>
    /// The encrypted layout over another stream, for data that does not fit in memory: the bytes
    /// of Cipher.Encrypt and Cipher.EncryptFile, wherever the stream is cut.
    /// </summary>
    public sealed class CipherStream : Stream
    {
        // A multiple of both block sizes, so that every chunk but the last holds whole blocks.
        const int ChunkSize = 65536;

        readonly Stream stream;
        readonly Cipher cipher;
        readonly bool encrypting;
        readonly bool writing;
        readonly bool leaveOpen;
        readonly StreamFramer framer;
        // The chunk: the carry of the frame before, then fresh bytes. It holds plain data on one
        // side or the other, and is wiped when the stream is closed.
        readonly byte[] chunk = new byte[ChunkSize + StreamFramer.MostCarried];
        int held;
        int fresh;
        // Reading: the framed chunk's bytes still to give, the trailer byte after them, and where
        // the carry waits until they are given.
        int outputStart;
        int outputEnd;
        bool trailerPending;
        byte trailer;
        int carryStart;
        bool ended;
        // Reading: the failure that ended the stream, given again to every later read.
        Exception failure;
        bool finished;
        bool closed;

        /// <summary>A stream over stream that closes stream when it is closed.</summary>
        public CipherStream(Stream stream, Cipher cipher, CipherDirection direction, CipherStreamMode mode)
            : this(stream, cipher, direction, mode, false)
        {
        }

        /// <summary>
        /// leaveOpen: closing this stream leaves the stream beneath open. The cipher is the
        /// caller's to dispose of, after this stream.
        /// </summary>
        public CipherStream(Stream stream, Cipher cipher, CipherDirection direction, CipherStreamMode mode, bool leaveOpen)
        {
            if (stream == null) throw new ArgumentNullException("stream");
            if (cipher == null) throw new ArgumentNullException("cipher");
            writing = mode == CipherStreamMode.Write;
            if (writing ? !stream.CanWrite : !stream.CanRead)
                throw new ArgumentException("diamond2: the stream beneath cannot be " + (writing ? "written" : "read"), "stream");
            this.stream = stream;
            this.cipher = cipher;
            encrypting = direction == CipherDirection.Encrypt;
            this.leaveOpen = leaveOpen;
            framer = new StreamFramer(cipher, !encrypting);
        }

        /// <inheritdoc/>
        public override bool CanRead { get { return !closed && !writing; } }
        /// <inheritdoc/>
        public override bool CanWrite { get { return !closed && writing; } }
        /// <inheritdoc/>
        public override bool CanSeek { get { return false; } }
        /// <inheritdoc/>
        public override long Length { get { throw new NotSupportedException(); } }

        /// <inheritdoc/>
        public override long Position {
            get { throw new NotSupportedException(); }
            set { throw new NotSupportedException(); }
        }

        /// <inheritdoc/>
        public override long Seek(long offset, SeekOrigin origin) { throw new NotSupportedException(); }
        /// <inheritdoc/>
        public override void SetLength(long value) { throw new NotSupportedException(); }

        /// <inheritdoc/>
        public override void Write(byte[] buffer, int offset, int count)
        {
            CheckArguments(buffer, offset, count);
            if (!writing) throw new NotSupportedException("diamond2: this CipherStream is for reading");
            if (finished) throw new InvalidOperationException("diamond2: the stream's last block is written");
            while (count > 0) {
                int taken = Math.Min(count, ChunkSize - held);
                Buffer.BlockCopy(buffer, offset, chunk, held, taken);
                held += taken;
                fresh += taken;
                offset += taken;
                count -= taken;
                if (held == ChunkSize) WriteFrame();
            }
        }

        /// <summary>
        /// Writes what is held, the padding and the trailer byte when encrypting, and checks the
        /// layout when decrypting (Diamond2Exception -61 when the bytes written are not encrypted
        /// data of the cipher's block size). Closing the stream calls it; nothing can be written
        /// after it.
        /// </summary>
        public void FlushFinalBlock()
        {
            if (!writing) throw new NotSupportedException("diamond2: this CipherStream is for reading");
            if (finished) return;
            finished = true;
            if (fresh > 0) WriteFrame();
            WriteFrame();
            stream.Flush();
        }

        /// <summary>
        /// Passes Flush on to the stream beneath. The bytes held for a chunk stay held: only whole
        /// chunks and the last one are framed, as the file functions frame theirs.
        /// </summary>
        public override void Flush()
        {
            if (writing && !closed) stream.Flush();
        }

        /// <inheritdoc/>
        public override int Read(byte[] buffer, int offset, int count)
        {
            CheckArguments(buffer, offset, count);
            if (writing) throw new NotSupportedException("diamond2: this CipherStream is for writing");
            if (count == 0) return 0;
            while (outputStart == outputEnd && !trailerPending) {
                if (failure != null) throw failure;
                if (ended) return 0;
                try {
                    ReadFrame();
                } catch (Diamond2Exception error) {
                    failure = error;
                    throw;
                }
            }
            int given = Math.Min(count, outputEnd - outputStart);
            Buffer.BlockCopy(chunk, outputStart, buffer, offset, given);
            outputStart += given;
            if (given < count && outputStart == outputEnd && trailerPending) {
                buffer[offset + given++] = trailer;
                trailerPending = false;
            }
            return given;
        }

        /// <inheritdoc/>
        protected override void Dispose(bool disposing)
        {
            if (!disposing || closed) {
                base.Dispose(disposing);
                return;
            }
            try {
                if (writing) FlushFinalBlock();
            } finally {
                closed = true;
                Array.Clear(chunk, 0, chunk.Length);
                if (!leaveOpen) stream.Dispose();
                base.Dispose(disposing);
            }
        }

        void WriteFrame()
        {
            ChunkFrame frame = framer.Frame(chunk, held, fresh);
            Transform(frame);
            stream.Write(chunk, 0, frame.Emit);
            if (frame.WritesTrailer) stream.WriteByte(frame.Trailer);
            Buffer.BlockCopy(chunk, frame.Encipher, chunk, 0, frame.Carry);
            held = frame.Carry;
            fresh = 0;
        }

        // Fills the chunk behind the carry (whole chunks until the stream beneath ends, since an
        // encrypting frame takes a part of a block for the end) and frames it.
        void ReadFrame()
        {
            Buffer.BlockCopy(chunk, carryStart, chunk, 0, held);
            int read = 0, got;
            while (held + read < ChunkSize && (got = stream.Read(chunk, held + read, ChunkSize - held - read)) > 0)
                read += got;
            held += read;
            ChunkFrame frame = framer.Frame(chunk, held, read);
            Transform(frame);
            outputStart = 0;
            outputEnd = frame.Emit;
            trailerPending = frame.WritesTrailer;
            trailer = frame.Trailer;
            carryStart = frame.Encipher;
            held = frame.Carry;
            ended = frame.End;
        }

        void Transform(ChunkFrame frame)
        {
            if (frame.Encipher > 0) cipher.TransformBlocks(encrypting, chunk, 0, frame.Encipher / cipher.BlockSize);
        }

        void CheckArguments(byte[] buffer, int offset, int count)
        {
            if (closed) throw new ObjectDisposedException("Diamond2.CipherStream");
            if (buffer == null) throw new ArgumentNullException("buffer");
            if (offset < 0 || offset > buffer.Length) throw new ArgumentOutOfRangeException("offset");
            if (count < 0 || count > buffer.Length - offset) throw new ArgumentOutOfRangeException("count");
        }
    }
}
