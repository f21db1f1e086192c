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
--   the rest    up to 800 bytes of the encoded MPEG-4 frame (none in a KeepAlivePacket)
--
-- Every datagram is checked as a receiver checks it, in the receiver's order; one that a
-- receiver drops gets an expert note naming the reason (velmora.drop). Accepted datagrams
-- are reassembled as a receiver reassembles them: per destination address and port (a
-- receiving socket takes every sender's datagrams into one frame buffer), payloads appended
-- in arrival order, a datagram with another sequence number abandoning the frame in
-- progress, the frame complete when the bytes assembled equal the length word. Lua has no
-- binding of Wireshark's fragment reassembly, so the frames are kept here, keyed by packet
-- number, and a complete frame is shown as one item with a tab of its own bytes.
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

f.frame_seq = ProtoField.uint16("velmora.frame.seq", "Frame", base.DEC)
f.frame_index = ProtoField.uint32("velmora.frame.index", "Datagram of the frame", base.DEC)
f.frame_offset = ProtoField.uint32("velmora.frame.offset", "Offset in the frame", base.DEC)
f.frame_datagrams = ProtoField.uint32("velmora.frame.datagrams", "Datagrams", base.DEC)
f.frame_assembled = ProtoField.uint32("velmora.frame.assembled", "Bytes assembled", base.DEC)
f.frame_complete = ProtoField.bool("velmora.frame.complete", "Frame complete")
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
  does_not_fit = ProtoExpert.new("velmora.does_not_fit",
    "A receiver drops it: the payload does not fit in the frame buffer", expert.group.REASSEMBLE,
    expert.severity.WARN),
  ceiling = ProtoExpert.new("velmora.ceiling",
    "A receiver drops it and gives the frame up: 297952 bytes or more are assembled",
    expert.group.REASSEMBLE, expert.severity.WARN),
  abandoned = ProtoExpert.new("velmora.abandoned",
    "Another frame begins: a receiver abandons the frame in progress, incomplete",
    expert.group.SEQUENCE, expert.severity.WARN),
  incomplete = ProtoExpert.new("velmora.incomplete", "The frame never completed",
    expert.group.REASSEMBLE, expert.severity.WARN),
  overrun = ProtoExpert.new("velmora.overrun",
    "More bytes than the frame length: a datagram repeated? The frame cannot complete",
    expert.group.REASSEMBLE, expert.severity.WARN),
  after_lost = ProtoExpert.new("velmora.after_lost",
    "The frame follows a lost frame and is no key frame: a receiver discards it",
    expert.group.SEQUENCE, expert.severity.WARN),
  complete = ProtoExpert.new("velmora.complete", "Frame complete", expert.group.REASSEMBLE,
    expert.severity.CHAT),
}
velmora.experts = { e.too_long, e.bad_version, e.padding_or_extension, e.bad_payload_type,
  e.too_short, e.csrc_past_end, e.does_not_fit, e.ceiling, e.abandoned, e.incomplete,
  e.overrun, e.after_lost, e.complete }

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
local function decode_name(range)
  if range:len() == 0 then return "" end
  local padded = range:bytes() .. ByteArray.new(string.rep("01", NAME_BLOCK_SIZE))
  local text = padded:tvb("Name block")():string(ENC_GB18030)
  return (text:gsub("\1+$", ""))
end

-- Reassembly -----------------------------------------------------------------------------

-- Per destination: what a receiver reading that address holds. Per packet number: what
-- reassembly made of the datagram, so that later passes show the same.
local flows = {}
local packets = {}

function velmora.init()
  flows = {}
  packets = {}
end

local function new_frame(seq, first)
  return { seq = seq, first = first, datagrams = {}, assembled = 0, complete = false,
    bytes = ByteArray.new() }
end

-- Mirrors a receiver's reassembly of one accepted datagram; returns the packet's record.
local function assemble(flow_key, number, seq, marker, length_word, payload)
  local flow = flows[flow_key]
  if flow == nil then
    flow = { assembling = nil, assembled = 0, frame = nil, last_completed = nil }
    flows[flow_key] = flow
  end
  local rec = { }
  local len = payload and payload:len() or 0

  if flow.assembled >= REASSEMBLY_CEILING then
    -- The receiver starts again at the front of its buffer, under the same number.
    flow.assembled = 0
    if flow.frame then
      flow.frame.bytes = nil
      flow.frame.abandoned = true
    end
    flow.frame = nil
    rec.ceiling = true
    return rec
  end

  local new = seq ~= flow.assembling
  local offset = new and 0 or flow.assembled
  if len > BUFFER_SIZE - offset then
    rec.does_not_fit = true
    return rec
  end

  if new then
    local abandoned = flow.frame
    if abandoned and not abandoned.complete then
      abandoned.bytes = nil
      abandoned.abandoned = true
      rec.abandoned = abandoned
    end
    flow.frame = nil
    flow.assembled = 0
    flow.assembling = seq
  end

  -- A KeepAlivePacket with a name block: it can begin a frame (and so abandon one), but
  -- carries nothing of it.
  if len == 0 then return rec end

  local frame = flow.frame
  if frame == nil then
    frame = new_frame(seq, number)
    flow.frame = frame
  end
  rec.frame = frame
  rec.offset = flow.assembled
  frame.datagrams[#frame.datagrams + 1] = number
  rec.index = #frame.datagrams
  if frame.bytes then frame.bytes:append(payload) end
  flow.assembled = flow.assembled + len
  frame.assembled = flow.assembled
  if frame.length == nil then frame.length = length_word end
  if frame.key == nil then frame.key = marker end

  if frame.complete then
    rec.after_complete = true
  elseif flow.assembled == length_word then
    frame.complete = true
    frame.completed_in = number
    rec.completes = true
    -- The receiver's gap rule: the number does not wrap, so 0 after 65535 is a gap too.
    if flow.last_completed ~= nil and seq ~= flow.last_completed + 1 and not marker then
      rec.after_lost = true
    end
    flow.last_completed = seq
  elseif flow.assembled > length_word and not frame.overrun then
    frame.overrun = true
    rec.overrun = true
  end
  return rec
end

-- MPEG-4 visual ------------------------------------------------------------------------

-- Whether bytes begin with a visual object sequence, visual object, video object or video
-- object layer start code.
local function starts_with_headers(range)
  if range:len() < 4 or range(0, 3):uint() ~= 1 then return false end
  local code = range(3, 1):uint()
  return code == 0xB0 or code == 0xB5 or code <= 0x2F
end

-- The offset of the first VOP start code (00 00 01 B6) in range, with a byte behind it.
local function find_vop(range)
  local n = range:len()
  local i = 0
  while i + 4 < n do
    if range(i, 4):uint() == 0x000001B6 then return i end
    i = i + 1
  end
  return nil
end

-- Dissection -----------------------------------------------------------------------------

local function add_frame_tree(tree, tvb, pinfo, rec, payload_length)
  local frame = rec.frame
  local state = frame.complete and "complete" or "incomplete"
  local t = tree:add(velmora, tvb(), string.format("Frame %d: datagram %d, %d bytes at %d, %s",
    frame.seq, rec.index, payload_length, rec.offset, state))
  t:add(f.frame_seq, frame.seq):set_generated()
  t:add(f.frame_index, rec.index):set_generated()
  t:add(f.frame_offset, rec.offset):set_generated()
  t:add(f.frame_datagrams, #frame.datagrams):set_generated()
  t:add(f.frame_assembled, frame.assembled):set_generated()
  t:add(f.frame_complete, frame.complete):set_generated()
  t:add(f.frame_first, frame.first):set_generated()
  if frame.completed_in then t:add(f.frame_completed_in, frame.completed_in):set_generated() end
  -- How an incomplete frame ended is known once another has begun, or in a later pass.
  if not frame.complete and rec.index == 1 and (frame.abandoned or pinfo.visited) then
    t:add_proto_expert_info(e.incomplete, string.format(
      "Frame %d never completed: %d of %d bytes assembled", frame.seq, frame.assembled,
      frame.length))
  end
  return t
end

-- The complete frame as one item, on the datagram that completed it.
local function add_reassembled(tree, pinfo, frame)
  local t = tree:add(velmora, string.format("Reassembled frame %d: %d bytes in %d datagrams",
    frame.seq, frame.assembled, #frame.datagrams))
  t:add(f.reassembled, frame.assembled):set_generated()
  for _, number in ipairs(frame.datagrams) do
    t:add(f.frame_datagram, number):set_generated()
  end
  if frame.bytes and frame.bytes:len() > 0 then
    local whole = frame.bytes:tvb(string.format("Frame %d", frame.seq))
    t:add(f.frame_bytes, whole())
  end
  t:add_proto_expert_info(e.complete)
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
      local used = 0
      while used < NAME_BLOCK_SIZE and block(used, 1):uint() ~= 0 do used = used + 1 end
      name = decode_name(block(0, used))
      item:add(f.name, block(0, NAME_BLOCK_SIZE), name)
    end
  end

  -- Reassembly, once; later passes read what the first made.
  local rec = packets[pinfo.number]
  if rec == nil then
    local payload = payload_length > 0 and tvb:bytes(start, payload_length) or nil
    rec = assemble(tostring(pinfo.dst) .. ":" .. tostring(pinfo.dst_port), pinfo.number, seq,
      marker, length_word, payload)
    packets[pinfo.number] = rec
  end

  if not keep_alive then
    local payload = tvb(start, payload_length)
    root:add(f.payload_length, payload_length):set_generated()
    root:add(f.payload, payload)
    if rec.offset == 0 then
      root:add(f.mpeg4_headers, starts_with_headers(payload)):set_generated()
      local vop = find_vop(payload)
      if vop then root:add(f.vop_type, payload(vop + 4, 1)) end
    end
  end

  if rec.ceiling then root:add_proto_expert_info(e.ceiling) end
  if rec.does_not_fit then root:add_proto_expert_info(e.does_not_fit) end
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
  if rec.after_lost then root:add_proto_expert_info(e.after_lost) end
  if rec.completes then add_reassembled(root, pinfo, rec.frame) end

  local info
  if keep_alive then
    info = string.format("KeepAlivePacket seq=%d ts=%d source=0x%08x", seq, timestamp,
      tvb(8, 4):le_uint())
  else
    info = string.format("VideoPacket seq=%d ts=%d len=%d%s", seq, timestamp, length_word,
      marker and " key" or "")
    if rec.frame then
      info = info .. string.format(" [%d/%d bytes%s]", rec.offset + payload_length, length_word,
        rec.completes and ", complete" or "")
    end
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
