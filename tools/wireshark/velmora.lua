-- Wireshark and tshark dissector for Velmora's video datagrams.
--
-- They have the shape of an RTP fixed header, but three fields mean something else: the
-- sequence number counts frames (every datagram of a frame carries the same one), the last
-- header word is the frame's total length (the source id, least significant byte first, in
-- a KeepAlivePacket), and a CSRC count of 4 announces a 16-byte block with the sender's
-- user name in the sender's code page (GB2312).
--
--   byte 0      version (2 bits) = 2, padding, extension, CSRC count (4 bits)
--   byte 1      marker (key frame; always 1 in a KeepAlivePacket), payload type (7 bits)
--   bytes 2-3   sequence number of the frame, big-endian
--   bytes 4-7   timestamp, big-endian
--   bytes 8-11  frame length, big-endian (a KeepAlivePacket: the source id, little-endian)
--   16 bytes    name block, when the CSRC count is 4
--   the rest    1 to 800 bytes of the encoded MPEG-4 frame (none in a KeepAlivePacket)
--
-- Every datagram goes through what a receiver does with it, in the receiver's order, and
-- whatever a receiver drops or discards carries velmora.drop with the receiver's reason:
-- the datagram (validation, then the reassembly ceiling, waiting for a key frame, a payload
-- that does not fit) or the frame it belongs to (abandoned incomplete, given up at the
-- ceiling, discarded after a lost frame). velmora.outcome is what reassembly made of an
-- accepted datagram. The receiver's state is kept per destination address and port (a
-- receiving socket takes every sender's datagrams into one frame buffer), and starts as a
-- receiver starts, not synchronised: until a datagram with the marker (key frame) bit comes,
-- the others are dropped, so a capture that begins inside a stream shows what a receiver
-- started at that moment would do. A receiver also loses synchronisation on a frame it
-- cannot decode (bytes out of order, cut, flipped); the dissector does not decode, so there
-- it can call complete what such a receiver drops. Lua has no binding of Wireshark's
-- fragment reassembly, so frames are kept here, keyed by packet number, and a complete frame
-- is shown as one item with a tab of its own bytes (the bytes of at most KEPT_FRAME_BYTES of
-- complete frames are kept; a sequential later pass, as tshark -2 makes, builds the others
-- again as their datagrams pass).
--
-- Load it with: tshark -X lua_script:tools/wireshark/velmora.lua ... (or copy it into the
-- personal Lua plugin folder, ~/.local/lib/wireshark/plugins/). Datagrams to the UDP port of
-- the preference velmora.port (6000) are decoded as ours; on other ports a heuristic takes
-- the datagrams that a receiver accepts and that have our shape. Run tshark with -2 so that
-- every datagram of a frame shows how the frame ended.

local velmora = Proto("velmora", "Velmora live video")

-- The format's limits, as the receiver has them.
local HEADER_SIZE = 12
local NAME_BLOCK_SIZE = 16
local NAME_BLOCK_CSRC = 4
local PAYLOAD_LIMIT = 800
local BUFFER_SIZE = 300000
local REASSEMBLY_CEILING = BUFFER_SIZE - 2048
local LARGEST_FRAME = 298400 -- the largest frame a receiver can complete
-- Bytes of complete frames kept for their tab; past it the oldest are let go.
local KEPT_FRAME_BYTES = 64 * 1024 * 1024

local VOP_TYPES = { [0] = "I (intra)", [1] = "P (predicted)", [2] = "B (bidirectional)",
  [3] = "S (sprite)" }

local f = velmora.fields
f.kind = ProtoField.string("velmora.kind", "Datagram")
f.version = ProtoField.uint8("velmora.version", "Version", base.DEC, nil, 0xC0)
f.padding = ProtoField.bool("velmora.padding", "Padding", 8, nil, 0x20)
f.extension = ProtoField.bool("velmora.extension", "Extension", 8, nil, 0x10)
f.csrc_count = ProtoField.uint8("velmora.csrc_count", "CSRC count", base.DEC, nil, 0x0F)
f.marker = ProtoField.bool("velmora.marker", "Marker (key frame)", 8, nil, 0x80)
f.payload_type = ProtoField.uint8("velmora.payload_type", "Payload type", base.DEC, nil, 0x7F)
f.seq = ProtoField.uint16("velmora.seq", "Sequence number (frame)", base.DEC)
f.timestamp = ProtoField.uint32("velmora.timestamp", "Timestamp", base.DEC)
f.frame_length = ProtoField.uint32("velmora.frame_length", "Frame length", base.DEC)
f.source_id = ProtoField.uint32("velmora.source_id", "Source id", base.HEX)
f.name_block = ProtoField.bytes("velmora.name_block", "Name block")
f.name = ProtoField.string("velmora.name", "User name")
f.payload = ProtoField.bytes("velmora.payload", "Payload")
f.payload_length = ProtoField.uint32("velmora.payload_length", "Payload length", base.DEC)
f.mpeg4_headers = ProtoField.bool("velmora.mpeg4.headers",
  "Starts with MPEG-4 visual headers (VOS/VOL)")
f.vop_type = ProtoField.uint8("velmora.mpeg4.vop_type", "VOP type", base.DEC, VOP_TYPES, 0xC0)
f.drop = ProtoField.string("velmora.drop", "A receiver drops it")
f.outcome = ProtoField.string("velmora.outcome", "Reassembly")

f.frame_seq = ProtoField.uint16("velmora.frame.seq", "Frame", base.DEC)
f.frame_index = ProtoField.uint32("velmora.frame.index", "Datagram of the frame", base.DEC)
f.frame_offset = ProtoField.uint32("velmora.frame.offset", "Offset in the frame", base.DEC)
f.frame_datagrams = ProtoField.uint32("velmora.frame.datagrams", "Datagrams", base.DEC)
f.frame_assembled = ProtoField.uint32("velmora.frame.assembled", "Bytes assembled", base.DEC)
f.frame_complete = ProtoField.bool("velmora.frame.complete", "Frame complete")
f.frame_end = ProtoField.string("velmora.frame.end", "How the frame ended")
f.frame_first = ProtoField.framenum("velmora.frame.first", "First datagram in")
f.frame_completed_in = ProtoField.framenum("velmora.frame.completed_in", "Completed in",
  base.NONE, frametype.RESPONSE)
f.frame_datagram = ProtoField.framenum("velmora.frame.datagram", "Datagram in")
f.frame_bytes = ProtoField.bytes("velmora.frame.bytes", "Encoded frame")
f.reassembled = ProtoField.uint32("velmora.reassembled.length", "Reassembled frame length",
  base.DEC)

local e = {
  -- One per validation reason, with the receiver's name of it (net/datagram_parser.cpp).
  too_long = ProtoExpert.new("velmora.too_long", "A receiver drops it: more than 300000 bytes",
    expert.group.MALFORMED, expert.severity.WARN),
  bad_version = ProtoExpert.new("velmora.bad_version", "A receiver drops it: version is not 2",
    expert.group.MALFORMED, expert.severity.WARN),
  padding_or_extension = ProtoExpert.new("velmora.padding_or_extension",
    "A receiver drops it: padding or extension bit set", expert.group.MALFORMED,
    expert.severity.WARN),
  bad_payload_type = ProtoExpert.new("velmora.bad_payload_type",
    "A receiver drops it: payload type is not 31, 33 or 34", expert.group.MALFORMED,
    expert.severity.WARN),
  too_short = ProtoExpert.new("velmora.too_short", "A receiver drops it: 12 bytes or fewer",
    expert.group.MALFORMED, expert.severity.NOTE),
  csrc_past_end = ProtoExpert.new("velmora.csrc_past_end",
    "A receiver drops it: the CSRC list announces more bytes than follow the header",
    expert.group.MALFORMED, expert.severity.WARN),
  -- What reassembly meets.
  ceiling = ProtoExpert.new("velmora.ceiling",
    "A receiver drops it and gives the frame up: 297952 bytes or more are assembled",
    expert.group.REASSEMBLE, expert.severity.WARN),
  waiting = ProtoExpert.new("velmora.waiting",
    "A receiver drops it: not synchronised, it waits for a key frame (marker set)",
    expert.group.SEQUENCE, expert.severity.NOTE),
  does_not_fit = ProtoExpert.new("velmora.does_not_fit",
    "A receiver drops it: the payload does not fit in the frame buffer", expert.group.REASSEMBLE,
    expert.severity.WARN),
  abandoned = ProtoExpert.new("velmora.abandoned",
    "Another frame begins: a receiver abandons the frame in progress, incomplete",
    expert.group.SEQUENCE, expert.severity.WARN),
  incomplete = ProtoExpert.new("velmora.incomplete", "The frame never completed",
    expert.group.REASSEMBLE, expert.severity.WARN),
  overrun = ProtoExpert.new("velmora.overrun",
    "More bytes than the frame length: a datagram repeated? The frame cannot complete",
    expert.group.REASSEMBLE, expert.severity.WARN),
  after_complete = ProtoExpert.new("velmora.after_complete",
    "Behind a frame that completed: a receiver appends it to nothing it still uses",
    expert.group.REASSEMBLE, expert.severity.NOTE),
  after_lost = ProtoExpert.new("velmora.after_lost",
    "The frame follows a lost frame and is no key frame: a receiver discards it and waits " ..
    "for a key frame", expert.group.SEQUENCE, expert.severity.WARN),
  complete = ProtoExpert.new("velmora.complete", "Frame complete", expert.group.REASSEMBLE,
    expert.severity.CHAT),
}
velmora.experts = { e.too_long, e.bad_version, e.padding_or_extension, e.bad_payload_type,
  e.too_short, e.csrc_past_end, e.ceiling, e.waiting, e.does_not_fit, e.abandoned,
  e.incomplete, e.overrun, e.after_complete, e.after_lost, e.complete }

velmora.prefs.port = Pref.uint("UDP port", 6000, "UDP port whose datagrams are Velmora's")

local udp_port = DissectorTable.get("udp.port")
local registered_port = nil

local function register_port()
  if registered_port ~= nil then udp_port:remove(registered_port, velmora) end
  registered_port = velmora.prefs.port
  if registered_port ~= 0 then udp_port:add(registered_port, velmora) end
end

velmora.prefs_changed = register_port

-- Validation ----------------------------------------------------------------------------

-- The receiver's reasons, in its order, with the names it gives them.
local REASONS = {
  too_long = "too long",
  too_short = "too short",
  bad_version = "bad version",
  padding_or_extension = "padding or extension",
  bad_payload_type = "bad payload type",
  csrc_past_end = "CSRC list past the end",
}

local function accepted_payload_type(pt)
  return pt == 31 or pt == 33 or pt == 34
end

-- Returns nil and the payload's start when a receiver accepts the datagram, else the key of
-- its reason.
local function validate(tvb)
  local n = tvb:reported_len()
  if n > BUFFER_SIZE then return "too_long" end
  if n < 2 then return "too_short" end
  local b0 = tvb(0, 1):uint()
  local b1 = tvb(1, 1):uint()
  if bit32.band(b0, 0xC0) ~= 0x80 then return "bad_version" end
  if bit32.band(b0, 0x30) ~= 0 then return "padding_or_extension" end
  if not accepted_payload_type(bit32.band(b1, 0x7F)) then return "bad_payload_type" end
  if n <= HEADER_SIZE then return "too_short" end
  local start = HEADER_SIZE + 4 * bit32.band(b0, 0x0F)
  if start > n then return "csrc_past_end" end
  return nil, start
end

-- A 12-byte datagram of our shape: a KeepAlivePacket without a name block.
local function is_short_keep_alive(tvb)
  return tvb:reported_len() == HEADER_SIZE and tvb(0, 1):uint() == 0x80 and
      tvb(1, 1):uint() == 0xA1
end

-- The name block's text, from the sender's code page (GB2312, which GB18030 contains) to
-- UTF-8. Wireshark 4.0's GB18030 decoder loses a byte at the end for every two-byte
-- character before it, so the text is decoded with a tail of 0x01 bytes that it may eat,
-- and what it leaves of the tail is cut off.
-- A sender's name is the same in every datagram, so each is decoded once (and no tab of
-- its own is made for every datagram); the cache is bounded against a flood of names.
local names = {}
local names_count = 0

local function decode_name(range)
  if range:len() == 0 then return "" end
  local raw = range:raw()
  local text = names[raw]
  if text ~= nil then return text end
  local padded = range:bytes() .. ByteArray.new(string.rep("01", NAME_BLOCK_SIZE))
  text = padded:tvb("Name block")():string(ENC_GB18030):gsub("\1+$", "")
  if names_count >= 1024 then
    names = {}
    names_count = 0
  end
  names[raw] = text
  names_count = names_count + 1
  return text
end

-- Reassembly -----------------------------------------------------------------------------

-- What a receiver's reassembly does with an accepted datagram, in the receiver's words.
local OUTCOMES = {
  dropped = "dropped",
  kept = "kept",
  discarded = "frame discarded",
  complete = "frame complete",
}

-- Why a receiver drops a datagram in reassembly (net/frame_assembler.cpp names them so).
local ASSEMBLY_DROPS = {
  ceiling = "over the reassembly ceiling",
  waiting = "waiting for a key frame",
  does_not_fit = "does not fit the reassembly buffer",
}

-- How a frame ended; all but "complete" are frames a receiver drops, with its reason.
local FRAME_ENDS = {
  complete = "complete",
  discarded = "discarded after a lost frame",
  abandoned = "abandoned incomplete",
  ceiling = "given up at the reassembly ceiling",
}
local FRAME_DROPS = {
  discarded = "discarded after a lost frame",
  abandoned = "abandoned incomplete",
  ceiling = "over the reassembly ceiling",
}

-- Per destination: what a receiver reading that address holds. Per packet number: what
-- reassembly made of the datagram, so that later passes show the same.
local flows = {}
local packets = {}
-- The packets that completed a frame and still hold its bytes, oldest first.
local kept = {}
local kept_first, kept_last, kept_bytes = 1, 0, 0

function velmora.init()
  flows = {}
  packets = {}
  kept = {}
  kept_first, kept_last, kept_bytes = 1, 0, 0
  names = {}
  names_count = 0
end

local function keep_bytes(rec, bytes)
  rec.bytes = bytes
  kept_last = kept_last + 1
  kept[kept_last] = rec
  kept_bytes = kept_bytes + #bytes
  while kept_bytes > KEPT_FRAME_BYTES and kept_first < kept_last do
    local old = kept[kept_first]
    kept[kept_first] = nil
    kept_first = kept_first + 1
    kept_bytes = kept_bytes - #old.bytes
    old.bytes = nil
    old.frame.evicted = true
  end
end

-- The frame stops being assembled: another begins, or the ceiling gives it up.
local function stop_frame(frame, how)
  frame.ended = how
  frame.parts = nil
  if frame.completion == nil then frame.numbers = nil end
end

-- The receiver's reassembly of one accepted datagram, step for step; returns the packet's
-- record. payload is the payload's bytes as a string, "" for none.
local function assemble(flow, number, seq, marker, length_word, payload)
  local rec = {}
  local len = #payload

  if flow.bytes >= REASSEMBLY_CEILING then
    -- The count starts again at 0 under the same number; what was assembled is given up.
    flow.bytes = 0
    if flow.frame then
      rec.given_up = flow.frame
      stop_frame(flow.frame, "ceiling")
      flow.frame = nil
    end
    rec.outcome, rec.drop = "dropped", "ceiling"
    return rec
  end
  if flow.last_seq == 0 and not marker then
    rec.outcome, rec.drop = "dropped", "waiting"
    return rec
  end
  -- The sum does not wrap: 0 after 65535 is a gap too.
  local gap = seq ~= flow.last_seq + 1
  local new = seq ~= flow.assembling
  local offset = new and 0 or flow.bytes
  if len > BUFFER_SIZE - offset then
    rec.outcome, rec.drop = "dropped", "does_not_fit"
    return rec
  end

  local frame = flow.frame
  if new then
    if frame then
      if frame.completion == nil then rec.abandoned = frame end
      stop_frame(frame, "abandoned")
      frame = nil
    end
    flow.bytes = 0
    flow.assembling = seq
  end
  if frame == nil then
    frame = { seq = seq, first = number, count = 0, numbers = {}, parts = {}, assembled = 0 }
    flow.frame = frame
  end
  frame.count = frame.count + 1
  frame.numbers[frame.count] = number
  frame.parts[frame.count] = payload
  rec.frame = frame
  rec.index = frame.count
  rec.offset = flow.bytes
  flow.bytes = flow.bytes + len
  frame.assembled = flow.bytes
  frame.length = length_word

  if flow.bytes ~= length_word then
    rec.outcome = "kept"
    if frame.completion then
      rec.after_complete = true
    elseif flow.bytes > length_word and not frame.overrun then
      frame.overrun = true
      rec.overrun = true
    end
    return rec
  end

  flow.last_seq = seq
  if gap and not marker then
    flow.last_seq = 0
    rec.outcome = "discarded"
  else
    rec.outcome = "complete"
  end
  frame.completion = rec.outcome
  frame.completed_in = number
  rec.completes = true
  rec.assembled = flow.bytes
  keep_bytes(rec, table.concat(frame.parts))
  return rec
end

-- How the frame ended, or nil while it is still being assembled.
local function frame_end(frame)
  return frame.completion or frame.ended
end

-- A later sequential pass builds again the bytes of the frames whose bytes were let go,
-- from their datagrams as they pass.
local function rebuild(rec, payload)
  local frame = rec.frame
  if rec.index == 1 then frame.rebuild = {} end
  local parts = frame.rebuild
  if parts == nil then return end
  if #parts ~= rec.index - 1 then
    frame.rebuild = nil
    return
  end
  parts[rec.index] = payload
  if rec.completes and rec.bytes == nil then rec.rebuilt = table.concat(parts) end
  if rec.index == frame.count then frame.rebuild = nil end
end

-- MPEG-4 visual ------------------------------------------------------------------------

-- Whether bytes begin with a visual object sequence, visual object, video object or video
-- object layer start code.
local function starts_with_headers(bytes)
  if #bytes < 4 or bytes:sub(1, 3) ~= "\0\0\1" then return false end
  local code = bytes:byte(4)
  return code == 0xB0 or code == 0xB5 or code <= 0x2F
end

-- The offset of the first VOP start code (00 00 01 B6) in bytes, with a byte behind it.
local function find_vop(bytes)
  local at = bytes:find("\0\0\1\182", 1, true)
  if at == nil or at + 4 > #bytes then return nil end
  return at - 1
end

-- Dissection -----------------------------------------------------------------------------

local function add_frame_tree(tree, tvb, pinfo, rec, payload_length)
  local frame = rec.frame
  local ending = frame_end(frame)
  local state = ending and FRAME_ENDS[ending] or "in progress"
  local t = tree:add(velmora, tvb(), string.format("Frame %d: datagram %d, %d bytes at %d, %s",
    frame.seq, rec.index, payload_length, rec.offset, state))
  t:add(f.frame_seq, frame.seq):set_generated()
  t:add(f.frame_index, rec.index):set_generated()
  t:add(f.frame_offset, rec.offset):set_generated()
  t:add(f.frame_datagrams, frame.count):set_generated()
  t:add(f.frame_assembled, frame.assembled):set_generated()
  t:add(f.frame_complete, ending == "complete"):set_generated()
  t:add(f.frame_end, state):set_generated()
  t:add(f.frame_first, frame.first):set_generated()
  if frame.completed_in then t:add(f.frame_completed_in, frame.completed_in):set_generated() end
  if ending and FRAME_DROPS[ending] then
    t:add(f.drop, FRAME_DROPS[ending]):set_generated()
  end
  -- How an incomplete frame ended is known once another has begun, or in a later pass.
  if frame.completion == nil and rec.index == 1 and (frame.ended or pinfo.visited) then
    t:add_proto_expert_info(e.incomplete, string.format(
      "Frame %d never completed: %d of %d bytes assembled", frame.seq, frame.assembled,
      frame.length))
  end
  return t
end

-- The frame as it stood on the datagram that completed it, as one item.
local function add_reassembled(tree, rec)
  local frame = rec.frame
  local t = tree:add(velmora, string.format("Reassembled frame %d: %d bytes in %d datagrams",
    frame.seq, rec.assembled, rec.index))
  t:add(f.reassembled, rec.assembled):set_generated()
  if frame.numbers then
    for i = 1, rec.index do t:add(f.frame_datagram, frame.numbers[i]):set_generated() end
  end
  local bytes = rec.bytes or rec.rebuilt
  rec.rebuilt = nil
  if bytes and #bytes > 0 then
    local whole = ByteArray.new(bytes, true):tvb(string.format("Frame %d", frame.seq))
    t:add(f.frame_bytes, whole())
  end
  if rec.outcome == "complete" then
    t:add_proto_expert_info(e.complete)
  else
    t:add_proto_expert_info(e.after_lost)
  end
end

local function dissect(tvb, pinfo, tree)
  local n = tvb:reported_len()
  pinfo.cols.protocol = "VELMORA"
  local root = tree:add(velmora, tvb())

  local reason, start = validate(tvb)
  if reason ~= nil then
    root:add(f.drop, REASONS[reason]):set_generated()
    if n >= 1 then
      root:add(f.version, tvb(0, 1))
      root:add(f.padding, tvb(0, 1))
      root:add(f.extension, tvb(0, 1))
      root:add(f.csrc_count, tvb(0, 1))
    end
    if n >= 2 then
      root:add(f.marker, tvb(1, 1))
      root:add(f.payload_type, tvb(1, 1))
    end
    local text
    if reason == "too_short" and is_short_keep_alive(tvb) then
      root:add(f.kind, "KeepAlivePacket"):set_generated()
      root:add(f.seq, tvb(2, 2))
      root:add(f.timestamp, tvb(4, 4))
      root:add_le(f.source_id, tvb(8, 4))
      text = "A receiver drops it: 12 bytes or fewer (a KeepAlivePacket without a name block, " ..
          "which is for the sender)"
      pinfo.cols.info = string.format("KeepAlivePacket seq=%d ts=%d source=0x%08x",
        tvb(2, 2):uint(), tvb(4, 4):uint(), tvb(8, 4):le_uint())
    else
      pinfo.cols.info = "Dropped by a receiver: " .. REASONS[reason]
    end
    if text then
      root:add_proto_expert_info(e[reason], text)
    else
      root:add_proto_expert_info(e[reason])
    end
    return n
  end

  local b0 = tvb(0, 1):uint()
  local b1 = tvb(1, 1):uint()
  local csrc = bit32.band(b0, 0x0F)
  local marker = bit32.band(b1, 0x80) ~= 0
  local seq = tvb(2, 2):uint()
  local timestamp = tvb(4, 4):uint()
  local length_word = tvb(8, 4):uint()
  local payload_length = n - start
  local keep_alive = payload_length == 0

  root:add(f.kind, keep_alive and "KeepAlivePacket" or "VideoPacket"):set_generated()
  root:add(f.version, tvb(0, 1))
  root:add(f.padding, tvb(0, 1))
  root:add(f.extension, tvb(0, 1))
  root:add(f.csrc_count, tvb(0, 1))
  root:add(f.marker, tvb(1, 1))
  root:add(f.payload_type, tvb(1, 1))
  root:add(f.seq, tvb(2, 2))
  root:add(f.timestamp, tvb(4, 4))
  if keep_alive then
    root:add_le(f.source_id, tvb(8, 4))
  else
    root:add(f.frame_length, tvb(8, 4))
  end

  local name = nil
  if csrc > 0 then
    local block = tvb(HEADER_SIZE, 4 * csrc)
    local item = root:add(f.name_block, block)
    if csrc == NAME_BLOCK_CSRC then
      local raw = block:raw()
      local used = raw:find("\0", 1, true)
      used = used and used - 1 or NAME_BLOCK_SIZE
      name = decode_name(block(0, used))
      item:add(f.name, block(0, NAME_BLOCK_SIZE), name)
    end
  end

  -- The payload's bytes, read once as a string.
  local payload = payload_length > 0 and tvb:raw(start, payload_length) or ""

  -- Reassembly, once; later passes read what the first made.
  local rec = packets[pinfo.number]
  if rec == nil then
    local key = tostring(pinfo.dst) .. ":" .. tostring(pinfo.dst_port)
    local flow = flows[key]
    if flow == nil then
      -- A receiver starts not synchronised, with nothing assembled.
      flow = { bytes = 0, last_seq = 0, assembling = 0, frame = nil }
      flows[key] = flow
    end
    rec = assemble(flow, pinfo.number, seq, marker, length_word, payload)
    packets[pinfo.number] = rec
  elseif rec.frame and rec.frame.evicted then
    rebuild(rec, payload)
  end

  if rec.drop then root:add(f.drop, ASSEMBLY_DROPS[rec.drop]):set_generated() end
  root:add(f.outcome, OUTCOMES[rec.outcome]):set_generated()

  if not keep_alive then
    root:add(f.payload_length, payload_length):set_generated()
    local item = root:add(f.payload, tvb(start, payload_length))
    -- A frame's first bytes; a datagram dropped before reassembly shows them when it begins
    -- with a start code, as a frame does.
    if (rec.frame and rec.offset == 0) or (rec.frame == nil and payload:sub(1, 3) == "\0\0\1") then
      item:add(f.mpeg4_headers, starts_with_headers(payload)):set_generated()
      local vop = find_vop(payload)
      if vop then item:add(f.vop_type, tvb(start + vop + 4, 1)) end
    end
  end

  if rec.drop then root:add_proto_expert_info(e[rec.drop]) end
  if rec.abandoned then
    local a = rec.abandoned
    local cause = keep_alive and "A KeepAlivePacket with sequence number " .. seq or
        "Frame " .. seq .. " begins"
    root:add_proto_expert_info(e.abandoned, string.format(
      "%s: a receiver abandons frame %d, incomplete with %d of %d bytes", cause, a.seq,
      a.assembled, a.length))
  end
  if rec.frame then add_frame_tree(root, tvb, pinfo, rec, payload_length) end
  if rec.overrun then root:add_proto_expert_info(e.overrun) end
  if rec.after_complete then root:add_proto_expert_info(e.after_complete) end
  if rec.completes then add_reassembled(root, rec) end

  local info
  if keep_alive then
    info = string.format("KeepAlivePacket seq=%d ts=%d source=0x%08x", seq, timestamp,
      tvb(8, 4):le_uint())
  else
    info = string.format("VideoPacket seq=%d ts=%d len=%d%s", seq, timestamp, length_word,
      marker and " key" or "")
  end
  if rec.frame then
    info = info .. string.format(" [%d/%d bytes%s]", rec.offset + payload_length, length_word,
      rec.completes and ", " .. OUTCOMES[rec.outcome] or "")
  elseif rec.drop then
    info = info .. " [dropped: " .. ASSEMBLY_DROPS[rec.drop] .. "]"
  end
  if name and name ~= "" then info = info .. " name=" .. name end
  pinfo.cols.info = info
  return n
end

velmora.dissector = dissect

-- The heuristic: only what a receiver accepts, and only in our shape, so that ordinary RTP
-- on other ports stays RTP: no CSRC list but our name block, and either a KeepAlivePacket
-- (no payload, marker set) or a piece of at most 800 bytes of a frame that can complete.
local function heuristic(tvb, pinfo, tree)
  local reason, start = validate(tvb)
  if reason ~= nil then return false end
  local csrc = bit32.band(tvb(0, 1):uint(), 0x0F)
  if csrc ~= 0 and csrc ~= NAME_BLOCK_CSRC then return false end
  local payload_length = tvb:reported_len() - start
  if payload_length == 0 then
    if bit32.band(tvb(1, 1):uint(), 0x80) == 0 then return false end
  else
    local length_word = tvb(8, 4):uint()
    if payload_length > PAYLOAD_LIMIT or length_word < payload_length or
        length_word > LARGEST_FRAME then
      return false
    end
  end
  dissect(tvb, pinfo, tree)
  return true
end

velmora:register_heuristic("udp", heuristic)
register_port()
