#!/usr/bin/env python3
"""Local stand-ins for the alert channels, written from their documented contracts.

On 127.0.0.1 only: the three group robots (WeCom, DingTalk, Feishu) and a generic webhook
receiver over HTTP and HTTPS, and an SMTP server with STARTTLS and one with implicit TLS (both
with AUTH). It checks what it gets as the real services do (the JSON, the key or token, the
signatures, the keyword), answers with their documented codes, and records everything, so tests
assert on what the program really sent. Knobs make a channel slow, silent, rude, rate-limited or
failing. The TLS certificate is made at start for 127.0.0.1 and named on the first line.

Prints one line "PORTS http=<n> https=<n> smtp=<n> smtps=<n> ca=<file>" once everything listens.
See README.md beside this file.
"""

import argparse
import asyncio
import base64
import email
import email.policy
import hashlib
import hmac
import json
import logging
import os
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import warnings
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

from aiosmtpd.smtp import SMTP, AuthResult

# The implicit-TLS server asks for AUTH over a connection that is TLS from its first byte, which
# aiosmtpd cannot tell; and it talks about its own deprecations. Neither is for the test log.
warnings.filterwarnings('ignore', module='aiosmtpd')
logging.getLogger('mail.log').setLevel(logging.ERROR)

DEFAULT_KNOBS = {
    'wecom_key': 'wecom-key',
    'dingtalk_token': 'ding-token',
    'dingtalk_secret': '',        # set: 加签 is required
    'dingtalk_keyword': '',       # set: the content must hold it
    'feishu_token': 'feishu-token',
    'feishu_secret': '',          # set: the signature is required
    'limit_per_minute': '20',     # the robots' limit; 0: none
    'webhook_status': '200',
    'set_cookie': '0',            # 1: every answer sets a cookie, which a client must not keep
    'smtp_user': 'agent@example.com',
    'smtp_password': 'auth-code',
    'smtp_mode': 'ok',            # ok | reject (550 at RCPT) | tempfail (451 at DATA)
    'smtps_certificate': '',      # a PEM file with the implicit-TLS server's chain and key; empty: the sim's own
}
# mode.<channel>: ok | slow:<ms> | silent | close | status:<n> | ratelimit | error:<code>
# times.<channel>: how many requests the mode bends before it is ok again; 0: no end.
CHANNELS = ('wecom', 'dingtalk', 'feishu', 'webhook')

RATE_LIMITED = {
    'wecom': {'errcode': 45009, 'errmsg': 'api freq out of limit'},
    'dingtalk': {'errcode': 130101, 'errmsg': 'send too fast, exceed 20 times per minute'},
    'feishu': {'code': 11232, 'msg': 'frequency limited psm[lark.oapi.app_platform_runtime]appID[1]'},
}


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.reset()

    def reset(self):
        with getattr(self, 'lock', threading.Lock()):
            self.knobs = dict(DEFAULT_KNOBS)
            for channel in CHANNELS:
                self.knobs['mode.' + channel] = 'ok'
                self.knobs['times.' + channel] = '0'
            self.bent = {channel: 0 for channel in CHANNELS}
            self.requests = []
            self.mails = []
            self.accepted = {channel: [] for channel in CHANNELS}

    def knob(self, name):
        with self.lock:
            return self.knobs.get(name, '')

    def mode(self, channel):
        """The mode for this request, counting it against times.<channel>."""
        with self.lock:
            mode = self.knobs['mode.' + channel]
            times = int(self.knobs['times.' + channel] or '0')
            if mode == 'ok':
                return mode
            if times and self.bent[channel] >= times:
                return 'ok'
            self.bent[channel] += 1
            return mode

    def over_limit(self, channel):
        """Whether a message now passes the robots' limit of messages a minute."""
        with self.lock:
            limit = int(self.knobs['limit_per_minute'] or '0')
            now = time.monotonic()
            recent = [t for t in self.accepted[channel] if now - t < 60]
            self.accepted[channel] = recent
            if limit and len(recent) >= limit:
                return True
            recent.append(now)
            return False


STATE = State()

# The implicit-TLS mail server's context, its certificate set by the knob smtps_certificate.
SMTPS_TLS = {'context': None, 'cert': None, 'key': None}


def use_smtps_certificate(chain):
    tls = SMTPS_TLS
    if chain:
        tls['context'].load_cert_chain(chain)
    else:
        tls['context'].load_cert_chain(tls['cert'], tls['key'])


def sign_ok(expected, given):
    return isinstance(given, str) and hmac.compare_digest(expected, given)


def within_an_hour(stamp_ms):
    return abs(time.time() * 1000 - stamp_ms) <= 3600 * 1000


def answer_wecom(query, body):
    if query.get('key') != STATE.knob('wecom_key'):
        return {'errcode': 93000, 'errmsg': 'invalid webhook url, hint: [1700000000_1_abc], '
                'from ip: 127.0.0.1, more info at https://open.work.weixin.qq.com/devtool/query?e=93000'}
    if not isinstance(body, dict) or body.get('msgtype') != 'text':
        return {'errcode': 40008, 'errmsg': 'invalid message type'}
    content = (body.get('text') or {}).get('content')
    if not isinstance(content, str) or not content:
        return {'errcode': 44004, 'errmsg': 'empty content'}
    if len(content.encode('utf-8')) > 2048:
        return {'errcode': 45002, 'errmsg': 'content size out of limit'}
    return None


def answer_dingtalk(query, body):
    if query.get('access_token') != STATE.knob('dingtalk_token'):
        return {'errcode': 300001, 'errmsg': 'token is not exist'}
    secret = STATE.knob('dingtalk_secret')
    if secret:
        try:
            stamp = int(query.get('timestamp', ''))
        except ValueError:
            return {'errcode': 310000, 'errmsg': 'sign not match, more: [https://ding-doc.dingtalk.com/doc#/serverapi2/qf2nxq]'}
        expected = base64.b64encode(hmac.new(secret.encode(), f'{stamp}\n{secret}'.encode(),
                                             hashlib.sha256).digest()).decode()
        if not within_an_hour(stamp) or not sign_ok(expected, query.get('sign')):
            return {'errcode': 310000, 'errmsg': 'sign not match, more: [https://ding-doc.dingtalk.com/doc#/serverapi2/qf2nxq]'}
    if not isinstance(body, dict) or body.get('msgtype') != 'text':
        return {'errcode': 40035, 'errmsg': '缺少参数 json'}
    content = (body.get('text') or {}).get('content')
    if not isinstance(content, str) or not content:
        return {'errcode': 40035, 'errmsg': '缺少参数 text'}
    keyword = STATE.knob('dingtalk_keyword')
    if keyword and keyword not in content:
        return {'errcode': 310000, 'errmsg': 'keywords not in content, more: [https://ding-doc.dingtalk.com/doc#/serverapi2/qf2nxq]'}
    return None


def answer_feishu(token, body):
    if token != STATE.knob('feishu_token'):
        return {'code': 19001, 'msg': 'param invalid: incoming webhook access token invalid', 'data': {}}
    if not isinstance(body, dict):
        return {'code': 9499, 'msg': 'Bad Request', 'data': {}}
    secret = STATE.knob('feishu_secret')
    if secret:
        try:
            stamp = int(body.get('timestamp', ''))
        except (TypeError, ValueError):
            stamp = None
        expected = '' if stamp is None else base64.b64encode(
            hmac.new(f'{stamp}\n{secret}'.encode(), b'', hashlib.sha256).digest()).decode()
        if stamp is None or not within_an_hour(stamp * 1000) or not sign_ok(expected, body.get('sign')):
            return {'code': 19021, 'msg': 'sign match fail or timestamp is not within one hour from current time',
                    'data': {}}
    if body.get('msg_type') != 'text':
        return {'code': 19002, 'msg': 'params error, msg_type need', 'data': {}}
    text = (body.get('content') or {}).get('text')
    if not isinstance(text, str) or not text:
        return {'code': 9499, 'msg': 'Bad Request', 'data': {}}
    return None


OK_ANSWERS = {
    'wecom': {'errcode': 0, 'errmsg': 'ok'},
    'dingtalk': {'errcode': 0, 'errmsg': 'ok'},
    'feishu': {'StatusCode': 0, 'StatusMessage': 'success', 'code': 0, 'data': {}, 'msg': 'success'},
}


class Handler(BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    server_version = 'alert-sim'

    def log_message(self, *args):
        pass

    def send_json(self, status, value):
        data = json.dumps(value, ensure_ascii=False).encode('utf-8')
        self.send_response(status)
        self.send_header('Content-Type', 'application/json; charset=utf-8')
        self.send_header('Content-Length', str(len(data)))
        if STATE.knob('set_cookie') == '1':
            self.send_header('Set-Cookie', 'robot=1; Path=/')
        self.end_headers()
        try:
            self.wfile.write(data)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the client gave up waiting (its time limit)

    def do_GET(self):
        self.route()

    def do_POST(self):
        self.route()

    def route(self):
        parts = urlsplit(self.path)
        query = {k: v[0] for k, v in parse_qs(parts.query, keep_blank_values=True).items()}
        length = int(self.headers.get('Content-Length') or 0)
        raw = self.rfile.read(length) if length else b''
        if parts.path.startswith('/__ctl/'):
            return self.control(parts.path[len('/__ctl/'):], query)
        path = parts.path
        if path == '/cgi-bin/webhook/send':
            channel = 'wecom'
        elif path == '/robot/send':
            channel = 'dingtalk'
        elif path.startswith('/open-apis/bot/v2/hook/'):
            channel = 'feishu'
        elif path.startswith('/hook'):
            channel = 'webhook'
        else:
            return self.send_json(404, {'error': 'no such path'})
        try:
            body = json.loads(raw.decode('utf-8'))
        except (UnicodeDecodeError, ValueError):
            body = None
        record = {'channel': channel, 'method': self.command, 'path': path, 'query': query,
                  'headers': [[k, v] for k, v in self.headers.items()],
                  'body': raw.decode('utf-8', 'replace'), 'json': body, 'time': time.time()}
        with STATE.lock:
            STATE.requests.append(record)

        mode = STATE.mode(channel)
        if mode.startswith('slow:'):
            time.sleep(int(mode[5:]) / 1000)
            mode = 'ok'
        if mode == 'silent':
            time.sleep(120)
            self.close_connection = True
            return
        if mode == 'close':
            self.close_connection = True
            return
        if mode.startswith('status:'):
            record['answer'] = int(mode[7:])
            return self.send_json(int(mode[7:]), {})
        if channel == 'webhook':
            status = int(STATE.knob('webhook_status') or '200')
            record['answer'] = status
            return self.send_json(status, {'ok': status < 300})
        if mode == 'ratelimit':
            answer = RATE_LIMITED[channel]
        elif mode.startswith('error:'):
            code = int(mode[6:])
            answer = {'code': code, 'msg': 'error'} if channel == 'feishu' else {'errcode': code, 'errmsg': 'error'}
        elif channel == 'wecom':
            answer = answer_wecom(query, body)
        elif channel == 'dingtalk':
            answer = answer_dingtalk(query, body)
        else:
            answer = answer_feishu(path.rsplit('/', 1)[1], body)
        if answer is None:
            answer = RATE_LIMITED[channel] if STATE.over_limit(channel) else OK_ANSWERS[channel]
        record['answer'] = answer
        self.send_json(200, answer)

    def control(self, what, query):
        if what == 'knob':
            name, value = query.get('name', ''), query.get('value', '')
            with STATE.lock:
                if name not in STATE.knobs:
                    return self.send_json(400, {'error': 'unknown knob'})
                STATE.knobs[name] = value
                if name.startswith(('mode.', 'times.')):
                    STATE.bent[name.split('.', 1)[1]] = 0
            if name == 'smtps_certificate':
                try:
                    use_smtps_certificate(value)
                except (OSError, ssl.SSLError) as error:
                    return self.send_json(400, {'error': str(error)})
            return self.send_json(200, {'ok': True})
        if what == 'reset':
            STATE.reset()
            use_smtps_certificate('')
            return self.send_json(200, {'ok': True})
        if what in ('requests', 'mails'):
            with STATE.lock:
                items = list(STATE.requests if what == 'requests' else STATE.mails)
                if query.get('clear') == '1':
                    (STATE.requests if what == 'requests' else STATE.mails).clear()
            return self.send_json(200, items)
        return self.send_json(404, {'error': 'no such control'})


class MailHandler:
    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if STATE.knob('smtp_mode') == 'reject':
            return '550 5.1.1 Mailbox unavailable'
        envelope.rcpt_tos.append(address)
        return '250 OK'

    async def handle_DATA(self, server, session, envelope):
        if STATE.knob('smtp_mode') == 'tempfail':
            return '451 4.3.0 Try again later'
        message = email.message_from_bytes(envelope.content, policy=email.policy.default)
        body = message.get_body(preferencelist=('plain',))
        record = {'from': envelope.mail_from, 'to': list(envelope.rcpt_tos),
                  'subject': str(message['Subject']), 'body': body.get_content() if body else '',
                  'content_type': str(message['Content-Type']), 'date': str(message['Date']),
                  'raw': envelope.content.decode('utf-8', 'replace'),
                  'tls': session.ssl is not None or server.transport.get_extra_info('sslcontext') is not None,
                  'user': (session.auth_data or b'').decode('utf-8', 'replace')
                  if isinstance(session.auth_data, bytes) else str(session.auth_data)}
        with STATE.lock:
            STATE.mails.append(record)
        return '250 OK: queued as 1234'


def authenticate(server, session, envelope, mechanism, auth_data):
    login = auth_data.login.decode('utf-8', 'replace')
    password = auth_data.password.decode('utf-8', 'replace')
    if login == STATE.knob('smtp_user') and password == STATE.knob('smtp_password'):
        return AuthResult(success=True, auth_data=login)
    return AuthResult(success=False, handled=False)


def make_certificate(folder):
    cert, key = os.path.join(folder, 'cert.pem'), os.path.join(folder, 'key.pem')
    subprocess.run(['openssl', 'req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1',
                    '-nodes', '-keyout', key, '-out', cert, '-days', '2', '-subj', '/CN=127.0.0.1',
                    '-addext', 'subjectAltName=IP:127.0.0.1'],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


def start_mail_servers(context, implicit_context):
    loop = asyncio.new_event_loop()
    ports = {}
    ready = threading.Event()

    def run():
        asyncio.set_event_loop(loop)
        handler = MailHandler()
        starttls = loop.run_until_complete(loop.create_server(
            lambda: SMTP(handler, hostname='sim.invalid', tls_context=context, require_starttls=True,
                         authenticator=authenticate, auth_required=True, loop=loop),
            '127.0.0.1', 0))
        implicit = loop.run_until_complete(loop.create_server(
            lambda: SMTP(handler, hostname='sim.invalid', authenticator=authenticate, auth_required=True,
                         auth_require_tls=False, loop=loop),
            '127.0.0.1', 0, ssl=implicit_context))
        ports['smtp'] = starttls.sockets[0].getsockname()[1]
        ports['smtps'] = implicit.sockets[0].getsockname()[1]
        ready.set()
        loop.run_forever()

    threading.Thread(target=run, daemon=True).start()
    ready.wait(10)
    return ports


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--port', type=int, default=0)
    parser.add_argument('--watch-stdin', action='store_true', help='end when standard input closes')
    args = parser.parse_args()

    folder = tempfile.mkdtemp(prefix='alert-sim-')
    cert, key = make_certificate(folder)
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)

    ThreadingHTTPServer.daemon_threads = True
    plain = ThreadingHTTPServer(('127.0.0.1', args.port), Handler)
    secure = ThreadingHTTPServer(('127.0.0.1', 0), Handler)
    secure.socket = context.wrap_socket(secure.socket, server_side=True)
    for server in (plain, secure):
        threading.Thread(target=server.serve_forever, daemon=True).start()
    implicit_context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    SMTPS_TLS.update(context=implicit_context, cert=cert, key=key)
    use_smtps_certificate('')
    mail = start_mail_servers(context, implicit_context)

    print(f'PORTS http={plain.server_address[1]} https={secure.server_address[1]} '
          f'smtp={mail["smtp"]} smtps={mail["smtps"]} ca={cert}', flush=True)
    try:
        if args.watch_stdin:
            sys.stdin.read()
        else:
            threading.Event().wait()
    except KeyboardInterrupt:
        pass
    finally:
        for name in ('cert.pem', 'key.pem'):
            try:
                os.remove(os.path.join(folder, name))
            except OSError:
                pass
        try:
            os.rmdir(folder)
        except OSError:
            pass


if __name__ == '__main__':
    main()
