Attribute VB_Name = "Diamond2"
' SPDX-License-Identifier: BSD-2-Clause
' Diamond2.bas: diamond2.dll for VBA in Office 2010 and later, 32- and 64-bit (VBA7, Declare
' PtrSafe), and for VB6 and Office 2007 and earlier (the #Else branches). Import it with File >
' Import File. Its functions over Byte() pass every byte value through in any code page; the
' String declarations further down suit only text in a single-byte code page.
'
' Office looks for Lib "diamond2.dll" in its own folder, the system folders and the folders of
' PATH, not in the workbook's folder: call Diamond2LoadLibrary with the folder that holds the
' zip's x86 and x64 folders before the first call (or put a full path in each Lib, or ChDir to
' the DLL's folder first). A DLL that is not found stops with run-time error 53, one of the
' other bitness with 48.
Option Explicit

' The exports, declared so that VBA converts nothing: a byte string goes as the address of the
' variable that holds its BSTR (the BSTR * the exports take), a result comes back as the BSTR
' itself, and the module copies the bytes in and out. With Automation's string functions and
' kernel32's copy; the paths of the file functions are zero-terminated ANSI strings.
#If VBA7 Then
Private Declare PtrSafe Function diamond2EncryptText Lib "diamond2.dll" Alias "cDIAMOND2encrypt" (ByRef data As LongPtr, ByRef key As LongPtr, ByVal mode As Integer) As LongPtr
Private Declare PtrSafe Function diamond2DecryptText Lib "diamond2.dll" Alias "cDIAMOND2decrypt" (ByRef data As LongPtr, ByRef key As LongPtr, ByVal mode As Integer) As LongPtr
Private Declare PtrSafe Function diamond2EncryptPath Lib "diamond2.dll" Alias "cDIAMOND2encryptFile" (ByVal source As String, ByVal destination As String, ByRef key As LongPtr, ByVal mode As Integer) As Long
Private Declare PtrSafe Function diamond2DecryptPath Lib "diamond2.dll" Alias "cDIAMOND2decryptFile" (ByVal source As String, ByVal destination As String, ByRef key As LongPtr, ByVal mode As Integer) As Long
Private Declare PtrSafe Function SysAllocStringByteLen Lib "oleaut32.dll" (ByVal bytes As LongPtr, ByVal length As Long) As LongPtr
Private Declare PtrSafe Function SysStringByteLen Lib "oleaut32.dll" (ByVal text As LongPtr) As Long
Private Declare PtrSafe Sub SysFreeString Lib "oleaut32.dll" (ByVal text As LongPtr)
Private Declare PtrSafe Sub CopyMemory Lib "kernel32.dll" Alias "RtlMoveMemory" (ByVal destination As LongPtr, ByVal source As LongPtr, ByVal length As LongPtr)
Private Declare PtrSafe Function LoadLibraryW Lib "kernel32.dll" (ByVal path As LongPtr) As LongPtr
Private Declare PtrSafe Function WideCharToMultiByte Lib "kernel32.dll" (ByVal codePage As Long, ByVal flags As Long, ByVal text As LongPtr, ByVal textLength As Long, ByVal bytes As LongPtr, ByVal byteLength As Long, ByVal defaultChar As LongPtr, ByVal usedDefault As LongPtr) As Long
Private Declare PtrSafe Function MultiByteToWideChar Lib "kernel32.dll" (ByVal codePage As Long, ByVal flags As Long, ByVal bytes As LongPtr, ByVal byteLength As Long, ByVal text As LongPtr, ByVal textLength As Long) As Long
#Else
Private Declare Function diamond2EncryptText Lib "diamond2.dll" Alias "cDIAMOND2encrypt" (ByRef data As Long, ByRef key As Long, ByVal mode As Integer) As Long
Private Declare Function diamond2DecryptText Lib "diamond2.dll" Alias "cDIAMOND2decrypt" (ByRef data As Long, ByRef key As Long, ByVal mode As Integer) As Long
Private Declare Function diamond2EncryptPath Lib "diamond2.dll" Alias "cDIAMOND2encryptFile" (ByVal source As String, ByVal destination As String, ByRef key As Long, ByVal mode As Integer) As Long
Private Declare Function diamond2DecryptPath Lib "diamond2.dll" Alias "cDIAMOND2decryptFile" (ByVal source As String, ByVal destination As String, ByRef key As Long, ByVal mode As Integer) As Long
Private Declare Function SysAllocStringByteLen Lib "oleaut32.dll" (ByVal bytes As Long, ByVal length As Long) As Long
Private Declare Function SysStringByteLen Lib "oleaut32.dll" (ByVal text As Long) As Long
Private Declare Sub SysFreeString Lib "oleaut32.dll" (ByVal text As Long)
Private Declare Sub CopyMemory Lib "kernel32.dll" Alias "RtlMoveMemory" (ByVal destination As Long, ByVal source As Long, ByVal length As Long)
Private Declare Function LoadLibraryW Lib "kernel32.dll" (ByVal path As Long) As Long
Private Declare Function WideCharToMultiByte Lib "kernel32.dll" (ByVal codePage As Long, ByVal flags As Long, ByVal text As Long, ByVal textLength As Long, ByVal bytes As Long, ByVal byteLength As Long, ByVal defaultChar As Long, ByVal usedDefault As Long) As Long
Private Declare Function MultiByteToWideChar Lib "kernel32.dll" (ByVal codePage As Long, ByVal flags As Long, ByVal bytes As Long, ByVal byteLength As Long, ByVal text As Long, ByVal textLength As Long) As Long
#End If

' The exports with String arguments and results, as VB and VBA have always declared them. A
' Declare passes a String as its ANSI form and turns a String result back into text through the
' same code page. In a single-byte code page (1252 and its like) every byte survives both ways,
' so these suit text that the code page spells, and ciphertext kept in a String. In a multi-byte
' code page (932, 936, 949, 950) or with Windows' "Use Unicode UTF-8 for worldwide language
' support" (65001) bytes of a ciphertext are lost on the way, and it decrypts wrongly or to
' nothing: keep ciphertext in Byte() and use Diamond2EncryptBytes and Diamond2DecryptBytes.
#If VBA7 Then
Declare PtrSafe Function cDIAMOND2decrypt Lib "diamond2.dll" (ByRef data As String, ByRef key As String, ByVal mode As Integer) As String
Declare PtrSafe Function cDIAMOND2decryptFile Lib "diamond2.dll" (ByVal source As String, ByVal destination As String, ByRef key As String, ByVal mode As Integer) As Long
Declare PtrSafe Function cDIAMOND2encrypt Lib "diamond2.dll" (ByRef data As String, ByRef key As String, ByVal mode As Integer) As String
Declare PtrSafe Function cDIAMOND2encryptFile Lib "diamond2.dll" (ByVal source As String, ByVal destination As String, ByRef key As String, ByVal mode As Integer) As Long
Declare PtrSafe Function cGetVersion Lib "diamond2.dll" () As Double
#Else
Declare Function cDIAMOND2decrypt Lib "diamond2.dll" (ByRef data As String, ByRef key As String, ByVal mode As Integer) As String
Declare Function cDIAMOND2decryptFile Lib "diamond2.dll" (ByVal source As String, ByVal destination As String, ByRef key As String, ByVal mode As Integer) As Long
Declare Function cDIAMOND2encrypt Lib "diamond2.dll" (ByRef data As String, ByRef key As String, ByVal mode As Integer) As String
Declare Function cDIAMOND2encryptFile Lib "diamond2.dll" (ByVal source As String, ByVal destination As String, ByRef key As String, ByVal mode As Integer) As Long
Declare Function cGetVersion Lib "diamond2.dll" () As Double
#End If

' The run-time errors that Diamond2EncryptBytes and Diamond2DecryptBytes raise: vbObjectError +
' 1000 less the library's code, or + 1000 for data that is empty.
Public Const DIAMOND2_ERROR_EMPTY_DATA As Long = vbObjectError + 1000
Public Const DIAMOND2_ERROR_KEY_LENGTH As Long = vbObjectError + 1001
Public Const DIAMOND2_ERROR_NOT_ENCRYPTED As Long = vbObjectError + 1061

Private Const CP_UTF8 As Long = 65001
Private Const ERROR_MOD_NOT_FOUND As Long = 126

' The encrypted form of data. mode: 1 = 16-byte blocks and 15 rounds, 3 = 16-byte blocks and 8
' rounds, 0 and 2 = 8-byte blocks and 15 rounds, 4 = 8-byte blocks and 8 rounds. Raises
' DIAMOND2_ERROR_EMPTY_DATA for empty data, DIAMOND2_ERROR_KEY_LENGTH for a key shorter than 5
' bytes. Every byte of the key counts.
Public Function Diamond2EncryptBytes(data() As Byte, key() As Byte, ByVal mode As Integer) As Byte()
    Dim result() As Byte
    result = CallCipher(True, data, key, mode)
    If ByteLength(result) = 0 Then
        If ByteLength(key) < 5 Then RaiseCode -1, "Diamond2EncryptBytes"
        Err.Raise DIAMOND2_ERROR_EMPTY_DATA, "Diamond2EncryptBytes", "diamond2: the data is empty"
    End If
    Diamond2EncryptBytes = result
End Function

' The data of an encrypted form. Raises DIAMOND2_ERROR_NOT_ENCRYPTED when data is not encrypted
' data of the mode's block size, DIAMOND2_ERROR_KEY_LENGTH for a key shorter than 5 bytes. A
' wrong key, or a mode with the wrong number of rounds, is not detected: it gives wrong bytes of
' the right length.
Public Function Diamond2DecryptBytes(data() As Byte, key() As Byte, ByVal mode As Integer) As Byte()
    Dim result() As Byte
    result = CallCipher(False, data, key, mode)
    If ByteLength(result) = 0 Then
        If ByteLength(key) < 5 Then RaiseCode -1, "Diamond2DecryptBytes"
        ' Only the lone byte 0, the encrypted form of empty data, decrypts to nothing.
        If ByteLength(data) <> 1 Then RaiseCode -61, "Diamond2DecryptBytes"
        If data(LBound(data)) <> 0 Then RaiseCode -61, "Diamond2DecryptBytes"
    End If
    Diamond2DecryptBytes = result
End Function

' The file functions with the key in a Byte(): the number of bytes written, or a negative code
' (Diamond2ErrorText). A failed call leaves no destination behind. The paths go in the ANSI code
' page, so a name it cannot spell is not found (-21).
Public Function Diamond2EncryptFile(ByVal source As String, ByVal destination As String, key() As Byte, ByVal mode As Integer) As Long
    Diamond2EncryptFile = CallFile(True, source, destination, key, mode)
End Function

Public Function Diamond2DecryptFile(ByVal source As String, ByVal destination As String, key() As Byte, ByVal mode As Integer) As Long
    Diamond2DecryptFile = CallFile(False, source, destination, key, mode)
End Function

' The sentence for a code of the file functions.
Public Function Diamond2ErrorText(ByVal code As Long) As String
    Select Case code
    Case -1: Diamond2ErrorText = "the key is shorter than 5 bytes"
    Case -2: Diamond2ErrorText = "the key schedule could not be built (memory ran out)"
    Case -11: Diamond2ErrorText = "the 32768-byte chunk buffer could not be allocated"
    Case -21: Diamond2ErrorText = "the source cannot be opened"
    Case -22: Diamond2ErrorText = "the destination cannot be opened or is the source itself"
    Case -31: Diamond2ErrorText = "reading the source failed"
    Case -41: Diamond2ErrorText = "writing the destination failed"
    Case -42: Diamond2ErrorText = "a write to the destination wrote fewer bytes than asked"
    Case -51: Diamond2ErrorText = "writing the trailer byte failed"
    Case -52: Diamond2ErrorText = "the trailer byte was not written"
    Case -61: Diamond2ErrorText = "not encrypted data of this block size"
    Case Else: Diamond2ErrorText = "unknown error code"
    End Select
End Function

' The UTF-8 bytes of text, the same on every machine. StrConv(text, vbFromUnicode) gives the
' bytes of this machine's ANSI code page instead, which differ between machines for every
' character beyond ASCII: a key or text made so may not decrypt elsewhere.
Public Function Diamond2Utf8(ByVal text As String) As Byte()
    Dim bytes() As Byte, length As Long
    bytes = ""
    If Len(text) > 0 Then
        length = WideCharToMultiByte(CP_UTF8, 0, StrPtr(text), Len(text), 0, 0, 0, 0)
        ReDim bytes(0 To length - 1)
        WideCharToMultiByte CP_UTF8, 0, StrPtr(text), Len(text), VarPtr(bytes(0)), length, 0, 0
    End If
    Diamond2Utf8 = bytes
End Function

' The text of UTF-8 bytes.
Public Function Diamond2FromUtf8(bytes() As Byte) As String
    Dim count As Long, length As Long, text As String
    count = ByteLength(bytes)
    If count > 0 Then
        length = MultiByteToWideChar(CP_UTF8, 0, VarPtr(bytes(LBound(bytes))), count, 0, 0)
        text = String$(length, vbNullChar)
        MultiByteToWideChar CP_UTF8, 0, VarPtr(bytes(LBound(bytes))), count, StrPtr(text), length
    End If
    Diamond2FromUtf8 = text
End Function

' Loads diamond2.dll of this Office's bitness from folder\x64 or folder\x86, as the zip lays them
' out, so that every Lib "diamond2.dll" above finds it already loaded. Raises run-time error 53
' when the file is not there and 48 when it does not load.
Public Sub Diamond2LoadLibrary(ByVal folder As String)
    Dim path As String, lastError As Long
#If Win64 Then
    path = folder & "\x64\diamond2.dll"
#Else
    path = folder & "\x86\diamond2.dll"
#End If
    If LoadLibraryW(StrPtr(path)) = 0 Then
        lastError = Err.LastDllError
        If lastError = ERROR_MOD_NOT_FOUND Then Err.Raise 53, "Diamond2LoadLibrary", "File not found: " & path
        Err.Raise 48, "Diamond2LoadLibrary", "Error in loading DLL " & path & " (Windows error " & lastError & ")"
    End If
End Sub

Private Function CallCipher(ByVal encrypting As Boolean, data() As Byte, key() As Byte, ByVal mode As Integer) As Byte()
#If VBA7 Then
    Dim dataText As LongPtr, keyText As LongPtr, result As LongPtr
#Else
    Dim dataText As Long, keyText As Long, result As Long
#End If
    Dim number As Long, source As String, description As String
    On Error GoTo Failed
    dataText = NewText(data)
    keyText = NewText(key)
    If encrypting Then
        result = diamond2EncryptText(dataText, keyText, mode)
    Else
        result = diamond2DecryptText(dataText, keyText, mode)
    End If
    ' Each string is marked freed as it goes, so that an error below frees nothing twice.
    FreeText keyText: keyText = 0
    FreeText dataText: dataText = 0
    If result = 0 Then Err.Raise 7, "diamond2", "Out of memory"
    CallCipher = TakeBytes(result)
    FreeText result
    Exit Function
Failed:
    ' The DLL not found (53), of the other bitness (48), no memory for the result ...: the
    ' copies of the key and the data, and the result, are wiped and freed all the same.
    number = Err.Number
    source = Err.Source
    description = Err.Description
    FreeText keyText
    FreeText dataText
    FreeText result
    Err.Raise number, source, description
End Function

Private Function CallFile(ByVal encrypting As Boolean, ByVal source As String, ByVal destination As String, key() As Byte, ByVal mode As Integer) As Long
#If VBA7 Then
    Dim keyText As LongPtr
#Else
    Dim keyText As Long
#End If
    Dim number As Long, origin As String, description As String
    On Error GoTo Failed
    keyText = NewText(key)
    If encrypting Then
        CallFile = diamond2EncryptPath(source, destination, keyText, mode)
    Else
        CallFile = diamond2DecryptPath(source, destination, keyText, mode)
    End If
    FreeText keyText
    Exit Function
Failed:
    number = Err.Number
    origin = Err.Source
    description = Err.Description
    FreeText keyText
    Err.Raise number, origin, description
End Function

' A new BSTR of exactly the bytes of a Byte().
#If VBA7 Then
Private Function NewText(bytes() As Byte) As LongPtr
#Else
Private Function NewText(bytes() As Byte) As Long
#End If
    Dim length As Long
    length = ByteLength(bytes)
    If length = 0 Then
        NewText = SysAllocStringByteLen(0, 0)
    Else
        NewText = SysAllocStringByteLen(VarPtr(bytes(LBound(bytes))), length)
    End If
    If NewText = 0 Then Err.Raise 7, "diamond2", "Out of memory"
End Function

' A copy of the bytes of a BSTR the DLL returned; the caller wipes and frees it.
#If VBA7 Then
Private Function TakeBytes(ByVal text As LongPtr) As Byte()
#Else
Private Function TakeBytes(ByVal text As Long) As Byte()
#End If
    Dim bytes() As Byte, length As Long
    bytes = ""
    length = SysStringByteLen(text)
    If length > 0 Then
        ReDim bytes(0 To length - 1)
        CopyMemory VarPtr(bytes(0)), text, length
    End If
    TakeBytes = bytes
End Function

' Zeroes a BSTR's bytes, which held a key or data, then frees it; 0 is no string.
#If VBA7 Then
Private Sub FreeText(ByVal text As LongPtr)
#Else
Private Sub FreeText(ByVal text As Long)
#End If
    Dim zeros() As Byte, length As Long
    If text = 0 Then Exit Sub
    length = SysStringByteLen(text)
    If length > 0 Then
        ReDim zeros(0 To length - 1)
        CopyMemory text, VarPtr(zeros(0)), length
    End If
    SysFreeString text
End Sub

' The number of bytes of a Byte(), 0 for one never given a size.
Private Function ByteLength(bytes() As Byte) As Long
    On Error GoTo NoBytes
    ByteLength = UBound(bytes) - LBound(bytes) + 1
    Exit Function
NoBytes:
    ByteLength = 0
End Function

Private Sub RaiseCode(ByVal code As Long, ByVal origin As String)
    Err.Raise vbObjectError + 1000 - code, origin, "diamond2: " & Diamond2ErrorText(code)
End Sub
