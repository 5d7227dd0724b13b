"""What the players of the demo world say to each other beyond the map: the VIP
lists, private messages, lines in the channels, and the characters that the
control interface plays.

A character of any account can be put into the world without a client (a
puppet): it stands where a player would, sees nothing, and the control
interface makes it speak, write to a player or a channel, and leave again.
Each player's VIP list lives as long as the server; the server tells the player
when a character on it enters or leaves the world."""

import wire

# The message kinds a control line may name, as the version table knows them.
MESSAGE_KINDS = ("look", "small", "status", "advance")


class Chat:
    def __init__(self, peer):
        self.peer = peer
        self.vips = {}      # player name -> the names on the player's VIP list, in the order added

    # ---- characters ----

    def character(self, name):
        """The account entry of a character of any account, found by name in any case."""
        for account in self.peer.accounts.values():
            for character in account["characters"]:
                if character["name"].lower() == name.lower():
                    return character
        return None

    def character_id(self, name):
        """The creature id the character has, or will have, in the world."""
        ids = self.peer.player_ids
        if name not in ids:
            ids[name] = 0x10000000 + len(ids) + 1
        return ids[name]

    def online(self, name):
        return self.peer.player_session(name) is not None

    # ---- VIP lists ----

    def vip_entry(self, name):
        return wire.Writer().u8(0xD2).u32(self.character_id(name)).string(name).u8(1 if self.online(name) else 0).bytes()

    def add_vip(self, session, fields):
        from server import Out
        character = self.character(fields["name"])
        if character is None:
            session.message("small", "A player with this name does not exist.")
            return
        name = character["name"]
        listed = self.vips.setdefault(session.player.name, [])
        if name in listed:
            session.message("small", "This player is already in your list.")
            return
        listed.append(name)
        session.send(Out().add("vip", self.vip_entry(name)))

    def remove_vip(self, session, fields):
        listed = self.vips.get(session.player.name, [])
        for name in list(listed):
            if self.character_id(name) == fields["creature"]:
                listed.remove(name)

    def entered(self, session):
        """A player entered the world: its own VIP list, and the news to those who list it."""
        from server import Out
        name = session.player.name
        out = Out()
        for listed in self.vips.get(name, []):
            out.add("vip", self.vip_entry(listed))
        session.send(out)
        self.tell_watchers(session, "vip-login", 0xD3)

    def left(self, session):
        if session.player is not None:
            self.tell_watchers(session, "vip-logout", 0xD4)

    def tell_watchers(self, session, packet, opcode):
        from server import Out
        name = session.player.name
        data = wire.Writer().u8(opcode).u32(session.player.id).bytes()
        for other in list(self.peer.sessions):
            if other is not session and other.player and not other.closed and name in self.vips.get(other.player.name, []):
                other.send(Out().add(packet, data))

    # ---- the control interface ----

    def speaker(self, name):
        """An online player or one of the world's people, by name."""
        session = self.peer.player_session(name)
        if session is not None:
            return session.player
        return next((c for c in self.peer.world.npcs if c.name.lower() == name.lower()), None)

    def control(self, words):
        """The answer to a control line of the chat, or None when the line is not one of them:
            enter NAME              the character enters the world without a client
            leave NAME              such a character leaves it again
            say NAME TEXT           a player or one of the world's people says the text where it stands
            tell FROM TO TEXT       a private message from an online character to a player
            channel-say NAME ID TEXT  an online character's line in a channel, to everyone in it
            message NAME KIND TEXT  a text message (look, small, status or advance) to a player"""
        from server import Out, Puppet
        peer = self.peer
        command = words[0]
        if command == "enter" and len(words) == 2:
            character = self.character(words[1])
            if character is None:
                return "error no such character"
            with peer.lock:
                if self.online(character["name"]):
                    return "error already in the world"
                puppet = Puppet(peer, peer.next_connection)
                peer.next_connection += 1
                peer.sessions.append(puppet)
                peer.enter(puppet, character)
            return "ok"
        if command == "leave" and len(words) == 2:
            with peer.lock:
                session = peer.player_session(words[1])
                if not isinstance(session, Puppet):
                    return "error no such character without a client"
                session.close()
            return "ok"
        if command == "say" and len(words) >= 3:
            with peer.lock:
                speaker = self.speaker(words[1])
                if speaker is None:
                    return "error no such speaker"
                peer.speak(speaker, "monster_say" if speaker.kind == "monster" else "say", " ".join(words[2:]))
            return "ok"
        if command == "tell" and len(words) >= 4:
            with peer.lock:
                sender, receiver = peer.player_session(words[1]), peer.player_session(words[2])
                if sender is None or receiver is None:
                    return "error no such player"
                data = peer.speech_packet(sender.player, "private", " ".join(words[3:]), with_position=False)
                receiver.send(Out().add("creature-speak", data))
            return "ok"
        if command == "channel-say" and len(words) >= 4 and words[2].isdigit():
            channel = int(words[2])
            with peer.lock:
                sender = peer.player_session(words[1])
                if sender is None:
                    return "error no such player"
                if channel not in dict(peer.world.channels):
                    return "error no such channel"
                data = peer.speech_packet(sender.player, "channel_y", " ".join(words[3:]), channel=channel)
                for s in list(peer.sessions):
                    if channel in s.channels and s.player and not s.closed:
                        s.send(Out().add("creature-speak", data))
            return "ok"
        if command == "message" and len(words) >= 4:
            if words[2] not in MESSAGE_KINDS:
                return "error message kinds are " + ", ".join(MESSAGE_KINDS)
            with peer.lock:
                session = peer.player_session(words[1])
                if session is None:
                    return "error no such player"
                session.message(words[2], " ".join(words[3:]))
            return "ok"
        return None
