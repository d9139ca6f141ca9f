// SPDX-License-Identifier: BSD-2-Clause
// The exception of every failure the library reports: its negative code (diamond2_native.h,
// the numbers the file exports return too) and the library's sentence for it.
using System;
using System.Runtime.Serialization;

namespace Diamond2
{
    /// <summary>A failure the library reports, with its code and the library's sentence for it.</summary>
    [Serializable]
    public class Diamond2Exception : Exception
    {
        readonly int code;

        /// <summary>The exception of code.</summary>
        public Diamond2Exception(int code) : this(code, null) { }

        /// <summary>
        /// detail, when given, follows the code's sentence: the file, or what is wrong with the
        /// layout of data that is not encrypted data.
        /// </summary>
        public Diamond2Exception(int code, string detail) : base(Describe(code, detail))
        {
            this.code = code;
        }

        /// <inheritdoc/>
        protected Diamond2Exception(SerializationInfo info, StreamingContext context) : base(info, context)
        {
            code = info.GetInt32("Code");
        }

        /// <summary>
        /// -1 the key is shorter than 5 bytes, -12 memory, -21 the source, -22 the destination,
        /// -31 reading, -41 and -42 writing, -51 and -52 the trailer byte, -61 not encrypted data
        /// of the cipher's block size, -71 an output array too small, -72 an unusable argument.
        /// </summary>
        public int Code { get { return code; } }

        /// <inheritdoc/>
        public override void GetObjectData(SerializationInfo info, StreamingContext context)
        {
            base.GetObjectData(info, context);
            info.AddValue("Code", code);
        }

        static string Describe(int code, string detail)
        {
            string text = "diamond2: " + NativeMethods.ErrorText(code) + " (code " + code + ")";
            return detail == null ? text : text + ": " + detail;
        }
    }
}
